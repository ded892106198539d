#pragma once
// PDF files as raster pages: every page rendered by Poppler at 200 dots per inch as an 8-bit
// grey bitmap (a US-Letter page gives 1700 x 2200 pixels). The reduction to black and white
// happens later in the folder pipeline, which keeps only the nearer of black or white, so grey
// loses nothing that colour would give; it halves the conversion's time against 24-bit colour.
// Poppler's own 1-bit output is not used because it renders wrong pixels.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image_component.h"

namespace poppler {
class document;
}

// A PDF that cannot be opened or a page that cannot be rendered.
class EPdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resolution of the rendered pages.
inline constexpr int PdfRenderDpi = 200;

// The pages of one PDF held in memory, rendered one at a time (so a long document never holds
// more than one page's pixels).
class TPdfPages {
 public:
  // Raises EPdfError when the data is not a readable PDF or needs a password.
  explicit TPdfPages(std::string aData);
  ~TPdfPages();
  TPdfPages(const TPdfPages&) = delete;
  TPdfPages& operator=(const TPdfPages&) = delete;

  int PageCount() const;
  // Page aPageNo (from 1) at PdfRenderDpi in 8-bit grey. Raises EPdfError when the page
  // cannot be rendered or would be larger than MaxImagePixels.
  TDibGraphic RenderPage(int aPageNo) const;

 private:
  std::string FData;  // Poppler reads from this buffer for the document's lifetime
  std::unique_ptr<poppler::document> FDocument;
};

// Reads a PDF from aInStream and appends one TIFF frame per page, in page order, to
// aOutStream. A document without pages appends nothing.
void RenderPdfPages(std::string_view aInStream, std::string& aOutStream);

// Converts the whole PDF into a multi-page TIFF file. The output is written only at the end and
// replaces an existing file atomically, so a failed conversion leaves an existing file as it
// was. A document without pages writes no file. Raises EPdfError, or std::runtime_error when
// a file cannot be read or written.
void ConvertPdfToTiff(const std::string& aPdfFileName, const std::string& aTiffFileName);
