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

struct TRgb {
  std::uint8_t R, G, B;
};

struct TPalette {
  TRgb Paper, Ink, Ring, Letter, Pencil, Background;
};

TPalette PaletteFor(TPageFlavour aFlavour) {
  // The letters are a dropout tone: lighter than the black-and-white threshold (half
  // brightness), so a 1-bit scan or the engine's reduction drops them.
  if (aFlavour == pfColor)
    return {{252, 250, 240}, {25, 25, 35}, {60, 40, 40}, {235, 140, 140}, {80, 80, 90}, {10, 10, 10}};
  return {{255, 255, 255}, {0, 0, 0}, {50, 50, 50}, {190, 190, 190}, {80, 80, 80}, {0, 0, 0}};
}

int Luminance(TRgb aC) { return (299 * aC.R + 587 * aC.G + 114 * aC.B) / 1000; }

// The page as drawn in RGB, before it is reduced to the flavour asked for.
class TCanvas {
 public:
  TCanvas(int aWidth, int aHeight, TRgb aFill)
      : FWidth(aWidth), FHeight(aHeight), FPixels(static_cast<std::size_t>(aWidth) * aHeight, aFill) {}
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TRgb At(int aX, int aY) const { return FPixels[Index(aX, aY)]; }
  void Set(int aX, int aY, TRgb aC) {
    if (aX >= 0 && aY >= 0 && aX < FWidth && aY < FHeight) FPixels[Index(aX, aY)] = aC;
  }
  // Pixel columns x1..x2-1, rows y1..y2-1.
  void Fill(int aX1, int aY1, int aX2, int aY2, TRgb aC) {
    for (int y = std::max(aY1, 0); y < std::min(aY2, FHeight); ++y)
      for (int x = std::max(aX1, 0); x < std::min(aX2, FWidth); ++x) FPixels[Index(x, y)] = aC;
  }

 private:
  std::size_t Index(int aX, int aY) const { return static_cast<std::size_t>(aY) * FWidth + aX; }
  int FWidth, FHeight;
  std::vector<TRgb> FPixels;
};

// Maps paper inches to canvas pixels: shrink about the page centre, then the border offset.
struct TPlacement {
  double Dpi, Shrink, CentreX, CentreY;
  int OffsetX, OffsetY;
  double X(double aInchX) const { return OffsetX + Dpi * (CentreX + Shrink * (aInchX - CentreX)); }
  double Y(double aInchY) const { return OffsetY + Dpi * (CentreY + Shrink * (aInchY - CentreY)); }
  double Length(double aInches) const { return Dpi * Shrink * aInches; }
};

void FillRect(TCanvas& aCanvas, const TPlacement& aPl, const TInchRect& aR, TRgb aC) {
  aCanvas.Fill(RoundPx(aPl.X(aR.X1)), RoundPx(aPl.Y(aR.Y1)), RoundPx(aPl.X(aR.X2)), RoundPx(aPl.Y(aR.Y2)), aC);
}

// Paints the pixels whose centres lie inside the ellipse (rx, ry) and outside (rx - w, ry - w)
// (aRing), or inside it (otherwise); aPeriod > 1 keeps only every aPeriod-th pixel diagonal.
void PaintEllipse(TCanvas& aCanvas, const TPlacement& aPl, double aCx, double aCy, double aRx, double aRy,
                  double aRing, int aPeriod, TRgb aC) {
  const double cx = aPl.X(aCx), cy = aPl.Y(aCy);
  const double rx = aPl.Length(aRx), ry = aPl.Length(aRy);
  const double irx = aPl.Length(aRx - aRing), iry = aPl.Length(aRy - aRing);
  for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y) {
    for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx)); ++x) {
      const double px = x + 0.5 - cx, py = y + 0.5 - cy;
      if ((px * px) / (rx * rx) + (py * py) / (ry * ry) > 1.0) continue;
      if (aRing > 0 && (px * px) / (irx * irx) + (py * py) / (iry * iry) < 1.0) continue;
      if (aPeriod > 1 && (x + y) % aPeriod != 0) continue;
      aCanvas.Set(x, y, aC);
    }
  }
}

struct TBmfDeleter {
  void operator()(L_BMF* p) const { bmfDestroy(&p); }
};
struct TPixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using TPixPtr = std::unique_ptr<Pix, TPixDeleter>;

void PaintLetter(TCanvas& aCanvas, L_BMF* aFont, char aLetter, double aCx, double aCy, TRgb aC) {
  TPixPtr glyph(bmfGetPix(aFont, aLetter));
  if (!glyph) return;
  const int w = pixGetWidth(glyph.get()), h = pixGetHeight(glyph.get());
  const int x0 = RoundPx(aCx - w / 2.0), y0 = RoundPx(aCy - h / 2.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(glyph.get(), x, y, &v);
      if (v) aCanvas.Set(x0 + x, y0 + y, aC);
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
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < h; ++y) {
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < w; ++x) {
      const TRgb c = aCanvas.At(x, y);
      switch (aFlavour) {
        case pfBlackWhite:
          if (Luminance(c) < 128) SET_DATA_BIT(line, x);
          break;
        case pfGray:
          SET_DATA_BYTE(line, x, Luminance(c));
          break;
        case pfColor: {
          l_uint32 v = 0;
          composeRGBPixel(c.R, c.G, c.B, &v);
          line[x] = v;
          break;
        }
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
  const TPalette pal = PaletteFor(f.Flavour);
  const int d = aSpec.Dpi;
  const int paperW = RoundPx(static_cast<long double>(aSpec.PageWidth) * d);
  const int paperH = RoundPx(static_cast<long double>(aSpec.PageHeight) * d);
  const int borderX = RoundPx(static_cast<long double>(f.BorderLeft) * d);
  const int borderY = RoundPx(static_cast<long double>(f.BorderTop) * d);

  TCanvas canvas(paperW + borderX, paperH + borderY, pal.Paper);
  canvas.Fill(0, 0, canvas.Width(), borderY, pal.Background);
  canvas.Fill(0, 0, borderX, canvas.Height(), pal.Background);
  const TPlacement pl{static_cast<double>(d), f.Shrink, aSpec.PageWidth / 2, aSpec.PageHeight / 2, borderX, borderY};

  FillRect(canvas, pl, g.LeftRefMark, pal.Ink);
  FillRect(canvas, pl, g.RightRefMark, pal.Ink);
  for (int r = 1; r <= aSpec.Rows; ++r) {
    if (!RowMarkMissing(f, r, true)) FillRect(canvas, pl, g.LeftRowMarks[r - 1], pal.Ink);
    if (!RowMarkMissing(f, r, false)) FillRect(canvas, pl, g.RightRowMarks[r - 1], pal.Ink);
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
    PaintEllipse(canvas, pl, b.CentreX, b.CentreY, b.RadiusX, b.RadiusY, g.RingWidth, 0, pal.Ring);
    if (font) PaintLetter(canvas, font.get(), b.Letter, pl.X(b.CentreX), pl.Y(b.CentreY), pal.Letter);
    if (!isMarked) continue;
    if (f.LightPeriod > 1)
      PaintEllipse(canvas, pl, b.CentreX, b.CentreY, b.RadiusX * LightMarkScale, b.RadiusY * LightMarkScale, 0,
                   f.LightPeriod, pal.Pencil);
    else
      PaintEllipse(canvas, pl, b.CentreX, b.CentreY, b.RadiusX, b.RadiusY, 0, 0, pal.Ink);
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
      canvas.Fill(x, y, x + size, y + size, pal.Ink);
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
