#pragma once
// The printable blank answer sheet as a vector PDF (QtGui's PDF writer; needs a running
// QGuiApplication, the offscreen platform is enough).

#include <string>

#include "sheet.h"

// Draws aSpec's sheet on one page of aSpec.PageWidth x aSpec.PageHeight inches, with the
// geometry that aSpec.Dpi gives (the engine reads sheets at 200 dpi). Bubble letters, row
// numbers and the footer are printed in a dropout tone that a black-and-white scan drops.
// Raises ESheetError when the file cannot be written.
void WriteBlankPdf(const std::string& aPath, const TSheetSpec& aSpec);
