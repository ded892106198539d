#include "sheet.h"

#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

// Round half to even, as the engine rounds.
int RoundPx(long double aValue) { return static_cast<int>(std::nearbyint(aValue)); }
int TruncPx(long double aValue) { return static_cast<int>(aValue); }

// Bubble outlines in inches: wide 15-column bubbles and round-ish 44-column ones. Both
// contain their detection box with room to spare, so a filled bubble covers the box and the
// outline of an empty one stays clear of it.
constexpr double Radius15X = 0.115, Radius15Y = 0.055;
constexpr double Radius44X = 0.065, Radius44Y = 0.055;
constexpr double RingWidth = 0.012;
// A light pencil mark covers this share of the bubble's radii.
constexpr double LightMarkScale = 0.8;

// What each canvas pixel shows; the flavour's palette turns roles into pixel values.
enum TRole : std::uint8_t { roPaper, roInk, roRing, roLetter, roPencil, roBackground, roCount };

struct TRgb {
  std::uint8_t R, G, B;
};

using TPalette = std::array<TRgb, roCount>;

TPalette PaletteFor(TPageFlavour aFlavour) {
  // The letters are a dropout tone: lighter than the black-and-white threshold (half
  // brightness), so a 1-bit scan or the engine's reduction drops them.
  if (aFlavour == pfColor)
    return {{{252, 250, 240}, {25, 25, 35}, {60, 40, 40}, {235, 140, 140}, {80, 80, 90}, {10, 10, 10}}};
  return {{{255, 255, 255}, {0, 0, 0}, {50, 50, 50}, {190, 190, 190}, {80, 80, 80}, {0, 0, 0}}};
}

int Luminance(TRgb aC) { return (299 * aC.R + 587 * aC.G + 114 * aC.B) / 1000; }

// The page as drawn, one role per pixel, before it is reduced to the flavour asked for.
class TCanvas {
 public:
  TCanvas(int aWidth, int aHeight)
      : FWidth(aWidth), FHeight(aHeight), FPixels(static_cast<std::size_t>(aWidth) * aHeight, roPaper) {}
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  const std::uint8_t* Row(int aY) const { return FPixels.data() + static_cast<std::size_t>(aY) * FWidth; }
  void Set(int aX, int aY, TRole aRole) {
    if (aX >= 0 && aY >= 0 && aX < FWidth && aY < FHeight) FPixels[static_cast<std::size_t>(aY) * FWidth + aX] = aRole;
  }
  // Columns x1..x2-1 of row y, clipped; aPeriod > 1 keeps only every aPeriod-th pixel diagonal.
  void Span(int aY, int aX1, int aX2, TRole aRole, int aPeriod = 0) {
    if (aY < 0 || aY >= FHeight) return;
    std::uint8_t* row = FPixels.data() + static_cast<std::size_t>(aY) * FWidth;
    for (int x = std::max(aX1, 0); x < std::min(aX2, FWidth); ++x)
      if (aPeriod <= 1 || (x + aY) % aPeriod == 0) row[x] = aRole;
  }
  // Columns x1..x2-1, rows y1..y2-1.
  void Fill(int aX1, int aY1, int aX2, int aY2, TRole aRole) {
    for (int y = std::max(aY1, 0); y < std::min(aY2, FHeight); ++y) Span(y, aX1, aX2, aRole);
  }

 private:
  int FWidth, FHeight;
  std::vector<std::uint8_t> FPixels;
};

// Maps paper inches to canvas pixels: shrink about the page centre, then the border offset.
struct TPlacement {
  double Dpi, Shrink, CentreX, CentreY;
  int OffsetX, OffsetY;
  double X(double aInchX) const { return OffsetX + Dpi * (CentreX + Shrink * (aInchX - CentreX)); }
  double Y(double aInchY) const { return OffsetY + Dpi * (CentreY + Shrink * (aInchY - CentreY)); }
  double Length(double aInches) const { return Dpi * Shrink * aInches; }
};

void FillRect(TCanvas& aCanvas, const TPlacement& aPl, const TInchRect& aR, TRole aRole) {
  aCanvas.Fill(RoundPx(aPl.X(aR.X1)), RoundPx(aPl.Y(aR.Y1)), RoundPx(aPl.X(aR.X2)), RoundPx(aPl.Y(aR.Y2)), aRole);
}

// Half the width, in pixels, of the ellipse's pixel-centre span on a row dy pixels from its
// centre; negative when the row misses the ellipse.
double HalfSpan(double aRx, double aRy, double aDy) {
  const double t = aDy / aRy;
  return t * t > 1.0 ? -1.0 : aRx * std::sqrt(1.0 - t * t);
}

// Paints the pixels whose centres lie inside the ellipse (rx, ry), and with aRing > 0 only
// those not strictly inside (rx - aRing, ry - aRing); aPeriod > 1 keeps every aPeriod-th
// pixel diagonal, as pencil strokes.
void PaintEllipse(TCanvas& aCanvas, const TPlacement& aPl, double aCx, double aCy, double aRx, double aRy,
                  double aRing, int aPeriod, TRole aRole) {
  const double cx = aPl.X(aCx), cy = aPl.Y(aCy);
  const double rx = aPl.Length(aRx), ry = aPl.Length(aRy);
  const double irx = aPl.Length(aRx - aRing), iry = aPl.Length(aRy - aRing);
  for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y) {
    const double dy = y + 0.5 - cy;
    const double hw = HalfSpan(rx, ry, dy);
    if (hw < 0) continue;
    const int x1 = static_cast<int>(std::ceil(cx - hw - 0.5)), x2 = static_cast<int>(std::floor(cx + hw - 0.5)) + 1;
    const double ihw = aRing > 0 ? HalfSpan(irx, iry, dy) : -1.0;
    if (ihw <= 0) {
      aCanvas.Span(y, x1, x2, aRole, aPeriod);
      continue;
    }
    // The ring: both sides of the inner ellipse's open span.
    const int i1 = static_cast<int>(std::floor(cx - ihw - 0.5)) + 1, i2 = static_cast<int>(std::ceil(cx + ihw - 0.5));
    aCanvas.Span(y, x1, std::min(i1, x2), aRole, aPeriod);
    aCanvas.Span(y, std::max(i2, x1), x2, aRole, aPeriod);
  }
}

struct TBmfDeleter {
  void operator()(L_BMF* p) const { bmfDestroy(&p); }
};
struct TPixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using TPixPtr = std::unique_ptr<Pix, TPixDeleter>;

void PaintLetter(TCanvas& aCanvas, L_BMF* aFont, char aLetter, double aCx, double aCy) {
  TPixPtr glyph(bmfGetPix(aFont, aLetter));
  if (!glyph) return;
  const int w = pixGetWidth(glyph.get()), h = pixGetHeight(glyph.get());
  const int x0 = RoundPx(aCx - w / 2.0), y0 = RoundPx(aCy - h / 2.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(glyph.get(), x, y, &v);
      if (v) aCanvas.Set(x0 + x, y0 + y, roLetter);
    }
}

bool RowMarkMissing(const TSheetFaults& aFaults, int aRow, bool aLeft) {
  for (const auto& m : aFaults.MissingRowMarks)
    if (m.Row == aRow && (aLeft ? m.Left : m.Right)) return true;
  return false;
}

// The canvas reduced to the flavour's Leptonica image: 1 bpp (set bit = black), 8 bpp grey
// or 32 bpp RGB.
Pix* ToPix(const TCanvas& aCanvas, TPageFlavour aFlavour, int aDpi) {
  const int w = aCanvas.Width(), h = aCanvas.Height();
  const int depth = aFlavour == pfBlackWhite ? 1 : aFlavour == pfGray ? 8 : 32;
  Pix* pix = pixCreate(w, h, depth);
  if (!pix) throw ESheetError("Out of memory for a " + std::to_string(w) + " x " + std::to_string(h) + " page");
  const TPalette pal = PaletteFor(aFlavour);
  std::array<l_uint32, roCount> value{};
  for (int r = 0; r < roCount; ++r) {
    if (aFlavour == pfBlackWhite) value[r] = Luminance(pal[r]) < 128 ? 1 : 0;
    else if (aFlavour == pfGray) value[r] = static_cast<l_uint32>(Luminance(pal[r]));
    else composeRGBPixel(pal[r].R, pal[r].G, pal[r].B, &value[r]);
  }
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < h; ++y) {
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    const std::uint8_t* roles = aCanvas.Row(y);
    for (int x = 0; x < w; ++x) {
      const l_uint32 v = value[roles[x]];
      if (aFlavour == pfBlackWhite) {
        if (v) SET_DATA_BIT(line, x);
      } else if (aFlavour == pfGray) {
        SET_DATA_BYTE(line, x, v);
      } else {
        line[x] = v;
      }
    }
  }
  pixSetResolution(pix, aDpi, aDpi);
  return pix;
}

}  // namespace

std::string CellLetters(TSheetLayout aLayout, int aCols) {
  static const std::string all44 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (aLayout == sl44) return all44.substr(0, 44);
  return all44.substr(0, static_cast<std::size_t>(std::clamp(aCols, 0, 15)));
}

void CheckSpec(const TSheetSpec& aSpec) {
  auto fail = [](const std::string& aWhat) { throw ESheetError(aWhat); };
  if (aSpec.Rows < 5 || aSpec.Rows > 60) fail("The number of rows must be 5 to 60, not " + std::to_string(aSpec.Rows) + ".");
  if (aSpec.Layout == sl44 && aSpec.Cols != 44)
    fail("The 44-column layout always has 44 columns, not " + std::to_string(aSpec.Cols) + ".");
  if (aSpec.Layout == sl15 && (aSpec.Cols < 1 || aSpec.Cols > 15))
    fail("The 15-column layout takes 1 to 15 columns, not " + std::to_string(aSpec.Cols) + ".");
  if (!(aSpec.PageWidth >= 8.4 && aSpec.PageWidth <= 17)) fail("The page width must be 8.4 to 17 inches.");
  if (!(aSpec.PageHeight >= 2 && aSpec.PageHeight <= 17)) fail("The page height must be 2 to 17 inches.");
  if (aSpec.Dpi < 100 || aSpec.Dpi > 600) fail("The resolution must be 100 to 600 dpi, not " + std::to_string(aSpec.Dpi) + ".");
  const TSheetFaults& f = aSpec.Faults;
  if (!(f.BorderTop >= 0 && f.BorderTop <= 2 && f.BorderLeft >= 0 && f.BorderLeft <= 2))
    fail("A border must be 0 to 2 inches wide.");
  if (!(f.Shrink >= 0.5 && f.Shrink <= 1)) fail("The print scale must be 0.5 to 1.");
  if (!(f.Noise >= 0 && f.Noise <= 0.2)) fail("The noise share must be 0 to 0.2.");
  if (f.LightPeriod != 0 && (f.LightPeriod < 2 || f.LightPeriod > 8))
    fail("A light mark's stroke period must be 2 to 8 pixels.");
  for (const auto& m : f.MissingRowMarks)
    if (m.Row < 1 || m.Row > aSpec.Rows)
      fail("A missing row mark names row " + std::to_string(m.Row) + ", outside 1 to " + std::to_string(aSpec.Rows) + ".");
  const TSheetGeometry g = SheetGeometry(aSpec);
  if (g.LeftRowMarks.back().Y2 > aSpec.PageHeight - 0.1)
    fail("The rows do not fit on a page of " + std::to_string(aSpec.PageHeight) + " inches.");
}

TSheetGeometry SheetGeometry(const TSheetSpec& aSpec) {
  const long double d = aSpec.Dpi;
  auto rect = [d](long double x1, long double y1, long double x2, long double y2) {
    return TInchRect{static_cast<double>(x1 / d), static_cast<double>(y1 / d), static_cast<double>(x2 / d),
                     static_cast<double>(y2 / d)};
  };
  TSheetGeometry g;
  g.RingWidth = RingWidth;

  // Reference marks at their nominal places, as whole pixels the way the engine counts them.
  const int refTop = TruncPx(0.25L * d), refSize = RoundPx(0.25L * d);
  const int leftRefX = TruncPx(0.25L * d);
  const int rightRefX = TruncPx((static_cast<long double>(aSpec.PageWidth) - 0.5L) * d);
  g.LeftRefMark = rect(leftRefX, refTop, leftRefX + refSize, refTop + refSize);
  g.RightRefMark = rect(rightRefX, refTop, rightRefX + refSize, refTop + refSize);

  // Row marks: the left one 0.3 inch from the paper's edge, the right one under the right
  // reference mark, the first 0.2 inch below the reference marks' bottom, then every 1/6 inch.
  const int markW = RoundPx(0.19L * d), markH = RoundPx(0.08L * d);
  const int leftMarkX = RoundPx(0.3L * d);
  const long double firstRowY = (refTop + refSize) + 0.2L * d;
  std::vector<int> rowTops;
  for (int r = 1; r <= aSpec.Rows; ++r) {
    const int top = RoundPx(firstRowY + (r - 1) * d / 6.0L);
    rowTops.push_back(top);
    g.LeftRowMarks.push_back(rect(leftMarkX, top, leftMarkX + markW, top + markH));
    g.RightRowMarks.push_back(rect(rightRefX, top, rightRefX + markW, top + markH));
  }

  // Bubbles: the engine's cell formulas for a straight row whose marks sit where drawn.
  const std::string letters = CellLetters(aSpec.Layout, aSpec.Cols);
  const double aX = static_cast<double>(leftMarkX / d);
  const double dx = static_cast<double>((rightRefX - leftMarkX) / d);
  for (int r = 1; r <= aSpec.Rows; ++r) {
    const double aY = static_cast<double>(rowTops[r - 1] / d);
    for (int c = 1; c <= aSpec.Cols; ++c) {
      TBubble b;
      b.Row = r;
      b.Cell = c;
      b.Letter = letters[c - 1];
      int x1, x2, y1, y2;
      if (aSpec.Layout == sl15) {
        const double u = dx / (7.695 - 0.5 * (15 - aSpec.Cols));
        const double off = 0.345 + 0.5 * (c - 1);
        const double X = (aX + off) * u, Y = aY;
        x1 = RoundPx(d * (X + 0.03));
        x2 = RoundPx(d * (X + 0.03 + 0.14));
        y1 = RoundPx(d * (Y + 0.03));
        y2 = RoundPx(d * (Y + 0.06));
        b.RadiusX = Radius15X;
        b.RadiusY = Radius15Y;
      } else {
        const double s = dx / 7.695;
        const double X = aX + (0.83 / 6) * s + c * s / 6, Y = aY - 0.015;
        x1 = RoundPx(d * (X + 0.03 * s));
        x2 = RoundPx(d * (X + 0.06 * s));
        y1 = RoundPx(d * (Y + 0.03));
        y2 = RoundPx(d * (Y + 0.06));
        b.RadiusX = Radius44X;
        b.RadiusY = Radius44Y;
      }
      b.Box = rect(x1, y1, x2 + 1, y2 + 1);
      b.CentreX = (b.Box.X1 + b.Box.X2) / 2;
      b.CentreY = (b.Box.Y1 + b.Box.Y2) / 2;
      g.Bubbles.push_back(b);
    }
  }
  return g;
}

TPageMarks ParseMarks(std::string_view aText, const TSheetSpec& aSpec) {
  const std::string letters = CellLetters(aSpec.Layout, aSpec.Cols);
  TPageMarks marks(static_cast<std::size_t>(aSpec.Rows));
  std::vector<bool> named(marks.size(), false);
  std::size_t i = 0;
  auto isSep = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (aText == "-") return marks;
  while (i < aText.size()) {
    while (i < aText.size() && isSep(aText[i])) ++i;
    if (i == aText.size()) break;
    std::size_t end = i;
    while (end < aText.size() && !isSep(aText[end])) ++end;
    const std::string entry(aText.substr(i, end - i));
    i = end;
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 ||
        !std::all_of(entry.begin(), entry.begin() + colon, [](char c) { return c >= '0' && c <= '9'; }))
      throw ESheetError("Bad marks entry \"" + entry + "\": write a row number, a colon and letters, as in 2:BD.");
    const int row = std::stoi(entry.substr(0, colon));
    if (row < 1 || row > aSpec.Rows)
      throw ESheetError("Bad marks entry \"" + entry + "\": row " + std::to_string(row) + " is outside 1 to " +
                        std::to_string(aSpec.Rows) + ".");
    if (named[row - 1]) throw ESheetError("Row " + std::to_string(row) + " is named twice in the marks.");
    named[row - 1] = true;
    std::string& line = marks[row - 1];
    for (char c : entry.substr(colon + 1)) {
      if (letters.find(c) == std::string::npos)
        throw ESheetError("Bad marks entry \"" + entry + "\": this layout has no bubble '" + std::string(1, c) +
                          "' (its letters are " + letters + ").");
      if (line.find(c) != std::string::npos)
        throw ESheetError("Bad marks entry \"" + entry + "\": '" + std::string(1, c) + "' is named twice.");
      line += c;
    }
  }
  return marks;
}

std::vector<std::string> ExpectedLines(const TSheetSpec& aSpec, const TPageMarks& aMarks) {
  const std::string letters = CellLetters(aSpec.Layout, aSpec.Cols);
  std::vector<std::string> lines;
  for (int r = 1; r <= aSpec.Rows; ++r) {
    if (RowMarkMissing(aSpec.Faults, r, true) || RowMarkMissing(aSpec.Faults, r, false)) {
      lines.push_back("x");
      continue;
    }
    std::string line;
    const std::string marked = r <= static_cast<int>(aMarks.size()) ? aMarks[r - 1] : std::string();
    for (char c : letters)
      if (marked.find(c) != std::string::npos) line += c;
    lines.push_back(line);
  }
  return lines;
}

TDibGraphic DrawPage(const TSheetSpec& aSpec, const TPageMarks& aMarks) {
  CheckSpec(aSpec);
  if (aMarks.size() > static_cast<std::size_t>(aSpec.Rows))
    throw ESheetError("The marks name more rows than the sheet has.");
  const std::string letters = CellLetters(aSpec.Layout, aSpec.Cols);
  for (const auto& row : aMarks)
    for (char c : row)
      if (letters.find(c) == std::string::npos)
        throw ESheetError("This layout has no bubble '" + std::string(1, c) + "'.");

  const TSheetFaults& f = aSpec.Faults;
  const TSheetGeometry g = SheetGeometry(aSpec);
  const int d = aSpec.Dpi;
  const int paperW = RoundPx(static_cast<long double>(aSpec.PageWidth) * d);
  const int paperH = RoundPx(static_cast<long double>(aSpec.PageHeight) * d);
  const int borderX = RoundPx(static_cast<long double>(f.BorderLeft) * d);
  const int borderY = RoundPx(static_cast<long double>(f.BorderTop) * d);

  TCanvas canvas(paperW + borderX, paperH + borderY);
  canvas.Fill(0, 0, canvas.Width(), borderY, roBackground);
  canvas.Fill(0, 0, borderX, canvas.Height(), roBackground);
  const TPlacement pl{static_cast<double>(d), f.Shrink, aSpec.PageWidth / 2, aSpec.PageHeight / 2, borderX, borderY};

  FillRect(canvas, pl, g.LeftRefMark, roInk);
  FillRect(canvas, pl, g.RightRefMark, roInk);
  for (int r = 1; r <= aSpec.Rows; ++r) {
    if (!RowMarkMissing(f, r, true)) FillRect(canvas, pl, g.LeftRowMarks[r - 1], roInk);
    if (!RowMarkMissing(f, r, false)) FillRect(canvas, pl, g.RightRowMarks[r - 1], roInk);
  }

  // A 1-bit scan drops the dropout letters anyway; only grey and colour pages carry them.
  std::unique_ptr<L_BMF, TBmfDeleter> font;
  if (f.Flavour != pfBlackWhite) {
    font.reset(bmfCreate(nullptr, d * f.Shrink <= 220 ? 4 : 6));
    if (!font) throw ESheetError("The letter font could not be made.");
  }
  for (const TBubble& b : g.Bubbles) {
    const std::string& marked = b.Row <= static_cast<int>(aMarks.size()) ? aMarks[b.Row - 1] : std::string();
    const bool isMarked = marked.find(b.Letter) != std::string::npos;
    PaintEllipse(canvas, pl, b.CentreX, b.CentreY, b.RadiusX, b.RadiusY, g.RingWidth, 0, roRing);
    if (font) PaintLetter(canvas, font.get(), b.Letter, pl.X(b.CentreX), pl.Y(b.CentreY));
    if (!isMarked) continue;
    if (f.LightPeriod > 1)
      PaintEllipse(canvas, pl, b.CentreX, b.CentreY, b.RadiusX * LightMarkScale, b.RadiusY * LightMarkScale, 0,
                   f.LightPeriod, roPencil);
    else
      PaintEllipse(canvas, pl, b.CentreX, b.CentreY, b.RadiusX, b.RadiusY, 0, 0, roInk);
  }

  if (f.Noise > 0) {
    // Single-pixel and 2 x 2 specks at places drawn from the seed; the generator's raw output
    // is used so that the page is the same with every standard library.
    std::mt19937 gen(f.Seed);
    const auto count = static_cast<long long>(f.Noise * paperW * paperH);
    for (long long i = 0; i < count; ++i) {
      const int x = borderX + static_cast<int>(gen() % static_cast<unsigned>(paperW));
      const int y = borderY + static_cast<int>(gen() % static_cast<unsigned>(paperH));
      const int size = gen() % 4 == 0 ? 2 : 1;
      canvas.Fill(x, y, x + size, y + size, roInk);
    }
  }

  TPixPtr pix(ToPix(canvas, f.Flavour, d));
  if (f.Landscape) {
    TPixPtr turned(pixRotateOrth(pix.get(), 1));
    if (!turned) throw ESheetError("The page could not be turned.");
    pixSetResolution(turned.get(), d, d);
    pix = std::move(turned);
  }
  return TDibGraphic(pix.release());
}

std::vector<TDibGraphic> DrawPages(const TSheetSpec& aSpec, const std::vector<TPageMarks>& aPages) {
  std::vector<TDibGraphic> pages;
  for (const auto& marks : aPages) pages.push_back(DrawPage(aSpec, marks));
  return pages;
}

void WriteTiff(const std::string& aPath, const std::vector<TDibGraphic>& aPages) {
  if (aPages.empty()) throw ESheetError("There is no page to write.");
  // Written beside the target and renamed over it, so a failed write leaves no half file.
  std::string tmp = aPath + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) throw ESheetError("Cannot create a file beside " + aPath + ".");
  // mkstemp makes the file private; give it the mode an ordinary new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  for (std::size_t i = 0; i < aPages.size(); ++i) {
    Pix* pix = aPages[i].Handle();
    const bool bilevel = pix && pixGetDepth(pix) == 1;
    if (!pix || pixWriteTiff(tmp.c_str(), pix, bilevel ? IFF_TIFF_G4 : IFF_TIFF_LZW, i == 0 ? "w" : "a") != 0) {
      std::remove(tmp.c_str());
      throw ESheetError("Cannot write page " + std::to_string(i + 1) + " to " + aPath + ".");
    }
  }
  if (std::rename(tmp.c_str(), aPath.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw ESheetError("Cannot write " + aPath + ".");
  }
}
