#pragma once
// Answer sheets drawn from the engine's own geometry: the blank sheet's shapes, and filled
// test pages with chosen marks and scan faults for the tests and benchmarks.
//
// Every position comes from where TImageScore looks: the reference marks 0.25 inch below the
// paper's top and 0.25 inch and PageWidth - 0.5 inch right of its left edge, the left row
// marks 0.3 inch from the left edge, the right ones under the right reference mark, the first
// row 0.2 inch below the reference marks and then every 1/6 inch, and each bubble centred on
// the detection box that the layout's formula gives for unturned, unshifted rows.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image_component.h"

class ESheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TSheetLayout { sl15, sl44 };
enum TPageFlavour { pfBlackWhite, pfGray, pfColor };

// A row mark left out of the print: the engine answers "x" for that row.
struct TMissingRowMark {
  int Row = 0;  // from 1
  bool Left = true;
  bool Right = true;
};

// What a scan does to the printed sheet. The defaults give a clean 1-bit page.
struct TSheetFaults {
  double BorderTop = 0;   // inches of black scanner background above the paper
  double BorderLeft = 0;  // and left of it; the image grows by both
  bool Landscape = false;  // the page image turned 90 degrees clockwise
  double Shrink = 1.0;     // print scale about the page centre (1 = true size)
  double Noise = 0;        // black specks, as a share of the paper's pixels
  int LightPeriod = 0;     // 0: solid marks; N >= 2: pencil strokes on every N-th pixel diagonal
  std::vector<TMissingRowMark> MissingRowMarks;
  TPageFlavour Flavour = pfBlackWhite;
  std::uint32_t Seed = 1;  // for the noise; the same seed draws the same page
};

struct TSheetSpec {
  TSheetLayout Layout = sl15;
  int Rows = 60;   // 5 to 60
  int Cols = 15;   // 1 to 15 in sl15; always 44 in sl44
  double PageWidth = 8.5;   // inches
  double PageHeight = 11;   // inches
  int Dpi = 200;   // 200 or 300 for filled pages
  TSheetFaults Faults;
};

// The marked bubbles of one page: entry r - 1 holds the letters of row r, in any order.
using TPageMarks = std::vector<std::string>;

// A rectangle in inches from the paper's top-left corner; X2 and Y2 are exclusive.
struct TInchRect {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

struct TBubble {
  int Row = 0;   // from 1
  int Cell = 0;  // from 1
  char Letter = 0;
  double CentreX = 0, CentreY = 0;    // inches
  double RadiusX = 0, RadiusY = 0;    // inches
  TInchRect Box;                      // where the engine counts ink, inches
};

struct TSheetGeometry {
  TInchRect LeftRefMark, RightRefMark;
  std::vector<TInchRect> LeftRowMarks, RightRowMarks;  // one per row
  std::vector<TBubble> Bubbles;                        // row by row, cell by cell
  double RingWidth = 0;                                // outline of an empty bubble, inches
};

// The letters of the layout's cells in cell order: A..O cut to Cols, or A-Z then a-r.
std::string CellLetters(TSheetLayout aLayout, int aCols);

// Raises ESheetError naming the first value out of range.
void CheckSpec(const TSheetSpec& aSpec);

// Positions for a clean page at aSpec.Dpi (faults are applied when drawing).
TSheetGeometry SheetGeometry(const TSheetSpec& aSpec);

// "1:BD,2:ABCDEFGHIJKLMNO,5:Aar": row number, colon, the letters of its marked bubbles;
// entries separated by commas or white space; an empty text or "-" marks nothing.
// Raises ESheetError for a row outside 1..Rows, a letter the layout does not have, a row
// named twice or a malformed entry.
TPageMarks ParseMarks(std::string_view aText, const TSheetSpec& aSpec);

// The answer lines the engine should give for the page: the marked letters in cell order,
// empty for a row without marks, "x" for a row with a missing row mark.
std::vector<std::string> ExpectedLines(const TSheetSpec& aSpec, const TPageMarks& aMarks);

// One filled page as a scan would give it: 1-bit, 8-bit grey or 24-bit colour.
TDibGraphic DrawPage(const TSheetSpec& aSpec, const TPageMarks& aMarks);
std::vector<TDibGraphic> DrawPages(const TSheetSpec& aSpec, const std::vector<TPageMarks>& aPages);

// Writes the pages as one TIFF file (1-bit as CCITT G4, grey and colour as LZW), replacing
// aPath only once the whole file is written. Raises ESheetError on failure.
void WriteTiff(const std::string& aPath, const std::vector<TDibGraphic>& aPages);
