/*
 * Scores marked answer sheets from 1-bit frames. SetImage binds an image box and runs each frame
 * through ReadFrame, which converts, despeckles and turns the frame, snaps its resolution from the
 * page width and calls ReadPage. ReadPage may crop and rescale the page (CheckScale), finds the
 * left and right reference marks from the paper's top-left corner, then walks down the row marks
 * 1/6 inch apart, scoring each row into a letter string plus a tab-separated line of black
 * percentages. FView is a view into the current frame's pixels, so every transform must be
 * followed by RefreshView, which also drops the memoised mark searches.
 */
#include "image_score.h"

#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box_count.h"
#include "file_log.h"

// The engine's arithmetic follows the sheet's reference arithmetic: expressions are evaluated
// in long double (x87 extended), sheet constants are long double literals, values named as
// Double are stored as double, Round is round-half-to-even (nearbyint in the default rounding
// mode) and Trunc cuts towards zero. Pixel positions stay far inside int; a value that does
// not (a NaN, an infinity, an absurd page width) raises instead of wrapping.

namespace {

using LD = long double;

// Bound on any pixel position that RoundX and TruncX accept; anything outside it, including NaN
// and infinities, raises instead of wrapping.
constexpr LD MaxCoord = 1e9L;
constexpr const char* InvalidOp = "Invalid floating point operation";
// Cell k of a row is written as the k-th character. In the 44-column layout only the first 44 are
// reachable (CheckLayout), so cell 1 is 'A', cell 27 is 'a' and cell 44 is 'r'.
constexpr const char* Letters15 = "ABCDEFGHIJKLMNO";
constexpr const char* Letters44 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Kept out of line and marked cold so the range checks in the hot rounding helpers stay small.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseInvalidOp() { throw EOmrError(InvalidOp); }

// Rounds like nearbyint in the current rounding mode (half to even by default), without the
// library call's saving and restoring of the floating-point environment, which costs more
// than the rest of a bubble test.
inline int RoundX(LD aValue) {
  // Written as a negated range test so that NaN, for which every comparison is false, also raises.
  if (!(aValue >= -MaxCoord && aValue <= MaxCoord)) RaiseInvalidOp();
#if defined(__x86_64__) || defined(__i386__)
  long long r;
  // fistpll stores st(0) as a 64-bit integer in the current rounding mode and pops it, hence the
  // "st" clobber; with the default mode 2.5 gives 2 and 3.5 gives 4.
  __asm__("fistpll %0" : "=m"(r) : "t"(aValue) : "st");
  return static_cast<int>(r);
#else
  return static_cast<int>(std::llrint(aValue));
#endif
}

// Rounds to nearest, then steps back towards zero: the same as a truncating cast, without the
// compiler's switch of the x87 rounding mode around it (a pipeline stall per value).
// aValue must lie well inside long long.
inline long long TruncLL(LD aValue) {
#if defined(__x86_64__) || defined(__i386__)
  long long r;
  __asm__("fistpll %0" : "=m"(r) : "t"(aValue) : "st");
#else
  long long r = std::llrint(aValue);
#endif
  // Undoes a rounding that went away from zero: 2.7 rounds to 3, which is above 2.7, so it becomes
  // 2; -2.7 rounds to -3 and becomes -2; 2.3 rounds to 2 and stays.
  if (aValue >= 0 ? static_cast<LD>(r) > aValue : static_cast<LD>(r) < aValue) r += aValue >= 0 ? -1 : 1;
  return r;
}

int TruncX(LD aValue) {
  // The open bounds reach one past MaxCoord because truncation of anything below MaxCoord + 1
  // still lands inside the range.
  if (!(aValue > -MaxCoord - 1 && aValue < MaxCoord + 1)) RaiseInvalidOp();
  return static_cast<int>(TruncLL(aValue));
}

// The black share of a box as a stored Double.
double Percent(long long aBlack, long long aTotal) {
  // aTotal must not be 0; Judge raises before calling this. Example: 30 black of 120 gives 25.
  return static_cast<double>(static_cast<LD>(aBlack) / static_cast<LD>(aTotal) * 100.0L);
}

// The decimal separator of the current C locale (thread-safe, unlike localeconv).
const char* DecimalPoint() {
  const char* p = nl_langinfo(RADIXCHAR);
  // A null or empty answer falls back to ".".
  return p && *p ? p : ".";
}

// General format with 15 significant digits: fixed notation from 0.00001 up to 15 digits
// before the separator, scientific ("1.5E-6") outside.
std::string FormatGeneral15(LD aValue) {
  char buf[64];
  const LD mag = std::fabs(aValue);
  // %.15Lg switches to an exponent below 1e-4, so this band is printed with 19 decimals, which
  // from the fifth decimal on leaves 15 significant digits; 0.00005 becomes "0.00005" once
  // trailing zeros are cut.
  if (aValue != 0 && std::isfinite(aValue) && mag >= 1e-5L && mag < 1e-4L) {
    // %g would switch to an exponent here; write fixed with 15 significant digits instead.
    std::snprintf(buf, sizeof buf, "%.19Lf", aValue);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
  }
  std::snprintf(buf, sizeof buf, "%.15Lg", aValue);
  std::string s = buf;
  const auto e = s.find('e');
  // Without an exponent the %g text is already the wanted form, locale separator included.
  if (e == std::string::npos) return s;
  // "1.5e-06" -> "1.5E-6"
  std::string out = s.substr(0, e) + 'E';
  // Keeps a minus sign, drops a plus sign and leading zeros but always at least one digit:
  // "1.5e-06" gives "1.5E-6" and "1e+20" gives "1E20".
  std::size_t i = e + 1;
  if (s[i] == '-') out += '-';
  if (s[i] == '-' || s[i] == '+') ++i;
  while (i + 1 < s.size() && s[i] == '0') ++i;
  return out + s.substr(i);
}

// Appends Trunc(aPct * 100) / 100 in the general format.
void AppendPctLater(std::string& aOut, double aPct, const char* aPoint) {
  // aPct is widened before scaling so the truncation sees the extended-precision product.
  const LD scaled = static_cast<LD>(aPct) * 100.0L;
  // Values of 15 or more digits, and NaN or infinities (which fail the test), take the general
  // formatter instead of the integer path.
  if (!(std::fabs(scaled) < 1e15L)) {
    aOut += FormatGeneral15(std::trunc(scaled) / 100.0L);
    return;
  }
  // At most 15 digits: the general format of n / 100 is n's digits with the separator
  // before the last two, trailing zeros of the fraction dropped.
  long long n = TruncLL(scaled);
  // Handles the sign separately so that n / 100 and n % 100 work on a non-negative value.
  if (n < 0) {
    aOut += '-';
    n = -n;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n / 100);
  aOut.append(buf, r.ptr);
  const int frac = static_cast<int>(n % 100);
  // Example: 12.345 scales to 1234.49…, so n = 1234 and the text is "12.34"; 12.5 gives "12.5",
  // 0.05 gives "0.05" and 50 gives "50".
  if (frac != 0) {
    aOut += aPoint;
    aOut += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) aOut += static_cast<char>('0' + frac % 10);
  }
}

// Appends "x1\tx2\ty1\ty2\r\n" in one piece.
void AppendBox(std::string& aOut, int x1, int x2, int y1, int y2) {
  // Four ints of at most 11 characters, three tabs and CR LF fit in 49 bytes.
  char buf[64];
  char* p = buf;
  const int values[4] = {x1, x2, y1, y2};
  for (int i = 0; i < 4; ++i) {
    p = std::to_chars(p, buf + sizeof buf, values[i]).ptr;
    *p++ = i < 3 ? '\t' : '\r';
  }
  *p++ = '\n';
  aOut.append(buf, p);
}

void AppendInt(std::string& aOut, long long aValue) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, aValue);
  aOut.append(buf, r.ptr);
}

// Sets a flag for the lifetime of a scope.
class TFlagScope {
 public:
  // Judge records percentages only while this flag is set; the destructor clears it even when a
  // bubble read raises.
  explicit TFlagScope(bool& aFlag) : FFlag(aFlag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

// Pixels per inch of page width, snapped to a standard resolution: 1700 pixels over 8.5 inches is
// 200 and stays 200, 2550 over 8.5 is 300; 370 and above are returned as they are, and anything
// below 120, negatives included, becomes 100.
int SnapResolution(int aPixels, double aInches) {
  if (aInches == 0)
    throw EOmrError("The page width is 0 inches: the resolution of the image cannot be estimated.");
  const LD q = static_cast<LD>(aPixels) / static_cast<LD>(aInches);
  // Also catches a NaN page width, since the comparison fails for it.
  if (!(std::fabs(q) < MaxCoord)) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "A page width of %g inches gives no usable resolution for an image %d pixels wide.",
                  aInches, aPixels);
    throw EOmrError(msg);
  }
  const int b = static_cast<int>(std::trunc(q));
  if (b < 120) return 100;
  if (b < 170) return 150;
  if (b < 220) return 200;
  if (b < 250) return 240;
  if (b < 270) return 250;
  if (b < 320) return 300;
  if (b < 370) return 350;
  return b;
}

// The first percentage of a row keeps its full precision; later ones are cut to two decimals with
// the locale's separator.
std::string FormatPctFirst(double aPct) { return FormatGeneral15(aPct); }

std::string FormatPctLater(double aPct) {
  std::string s;
  AppendPctLater(s, aPct, DecimalPoint());
  return s;
}

// ---------------------------------------------------------------------------------------------
// Model and binding

TImageScore::TImageScore() : FRowColOL(60, std::vector<int>(44, 1)) {}

TImageScore::~TImageScore() = default;

// An unbound engine reads as an empty list rather than raising; otherwise the list number is
// clamped into 1..ListCount.
const std::vector<std::string>& TImageScore::CurList() const {
  static const std::vector<std::string> empty;
  if (FScoreLists.empty()) return empty;
  const int n = std::clamp(FCurListNo, 1, ListCount());
  return FScoreLists[n - 1];
}

std::vector<std::string>& TImageScore::CurListRef() {
  // Writers need a real list, so an unbound engine raises here.
  if (FScoreLists.empty()) throw EOmrError("No image is bound to the engine: there is no score list.");
  const int n = std::clamp(FCurListNo, 1, ListCount());
  return FScoreLists[n - 1];
}

// Clamps instead of raising: asking for 7 with 3 lists selects 3, and 0 or a negative selects 1.
void TImageScore::SetCurListNo(int aValue) {
  if (aValue > ListCount())
    FCurListNo = ListCount();
  else if (aValue < 1)
    FCurListNo = 1;
  else
    FCurListNo = aValue;
}

// Changes the current list as a side effect.
const std::vector<std::string>& TImageScore::ScoreListByNum(int aListNo) {
  SetCurListNo(aListNo);
  return CurList();
}

// Every line, the last included, ends with CR LF.
std::string TImageScore::GetAllScores() const {
  std::string s;
  for (const auto& line : CurList()) {
    s += line;
    s += "\r\n";
  }
  return s;
}

void TImageScore::SetImage(TImageScrollBox* aValue) {
  // Rebinding the same box does not rescore it.
  if (aValue == FImage) return;
  FImage = aValue;
  FScoreLists.clear();
  FCurDIB = nullptr;
  FView = {};
  if (!FImage) {
    FCurListNo = 0;
    return;
  }
  const int frames = FImage->FrameCount();
  // At least one list exists even for a box without frames, so a single-frame or empty box is read
  // as frame 1.
  FScoreLists.resize(std::max(1, frames));
  if (frames < 2) {
    SetCurListNo(1);
    FCurDIB = &FImage->Graphic();
    ReadFrame();
  } else {
    // Each frame is scored into its own list; FCurDIB points into the image box, so the transforms
    // change the box's frames.
    for (int frameNo = 1; frameNo <= frames; ++frameNo) {
      SetCurListNo(frameNo);
      FCurDIB = &FImage->GetFrame(frameNo);
      ReadFrame();
    }
  }
  // After binding, list 1 is current whatever the frame count.
  SetCurListNo(1);
}

void TImageScore::ReadFrame() {
  // FCurDIB has just changed, so the view and the search memo must be renewed before anything
  // reads pixels.
  RefreshView();
  if (!FCurDIB->Empty()) {
    // Despeckling and every later bit test work on 1-bit pixels, so conversion comes first.
    if (FCurDIB->ImageFormat() != ifBlackWhite) ForceBlackWhite();
    if (FDespeckleImages) DespeckleDib();
    if (FCurDIB->Height() < FCurDIB->Width()) {
      RotateDib(90);
      // Uses the resolution of the frame read before: 0 on a fresh engine, which finds
      // nothing, so a fresh engine turns every landscape page by 270 degrees in all.
      if (!LeftRefMarkFound()) RotateDib(180);
    }
  }
  // Taken after any rotation, so the resolution follows the portrait width.
  FDPI = SnapResolution(FCurDIB->Width(), FPageWidth);
  ReadPage();
}

void TImageScore::RefreshView() {
  // Memoised searches refer to the old pixels and resolution, so they are dropped with every new
  // view.
  FSearchMemo[0].Valid = FSearchMemo[1].Valid = false;
  if (FCurDIB && !FCurDIB->Empty() && FCurDIB->ImageFormat() == ifBlackWhite)
    FView = FCurDIB->BitView();
  else
    FView = {};
}

void TImageScore::ForceBlackWhite() {
  // The transforms change the bitmap in place, so the view's pointer and size are renewed after
  // each one.
  ConvertToBlackWhite(*FCurDIB);
  RefreshView();
}

void TImageScore::DespeckleDib() {
  Despeckle(*FCurDIB);
  RefreshView();
}

// Turns the frame clockwise by aAngle degrees (90 or 180).
void TImageScore::RotateDib(int aAngle) {
  Rotate(*FCurDIB, aAngle);
  RefreshView();
}

// Writes the current frame as a TIFF to the detail log.
void TImageScore::DumpImage() { FileLog().WriteStreamDD(EncodeTiff(*FCurDIB), "tif"); }

void TImageScore::CheckLayout() const {
  // Rows hold at most 44 cells, matching Letters44 and the 44 columns of FRowColOL.
  if (FColCount > 44)
    throw EOmrError("Column count " + std::to_string(FColCount) +
                    " is too large: an answer row has at most 44 cells.");
  // ScoreRow44 divides the row's vertical drift by FColCount.
  if (FColumnType == ct44 && FColCount == 0)
    throw EOmrError("Column count 0 is not valid in the 44-column layout: set 1 to 44 cells.");
}

// ---------------------------------------------------------------------------------------------
// Page loop and row scoring

void TImageScore::ReadPage() {
  // The cell mask FRowColOL has 60 rows.
  if (FRowCount > 60)
    throw EOmrError("Row count " + std::to_string(FRowCount) +
                    " is too large: an answer sheet has at most 60 rows.");
  CheckLayout();

  // Cleared so that the first bubble of the page records its box area.
  FMaxCount = 0;
  if (FOnPageStarted) FOnPageStarted(this);
  TmpDebug.clear();
  // About 20 characters for each of up to 44 boxes per row.
  TmpDebug.reserve(static_cast<std::size_t>(std::max(FRowCount, 0)) * 44 * 20 + 8);

  // Must come before the mark searches: it may crop and resize the frame, and everything after
  // works in the rescaled pixels.
  CheckScale();
  FileLog().WriteLog("Find Left Alignment Mark", true);
  FindLeftRefMark();
  FileLog().WriteLog("Find Right Alignment Mark", true);
  FindRightRefMark();
  FileLog().WriteLog("Done Looking for Alignment Marks", true);

  // Vertical and horizontal distances between the two reference marks.
  FOppSide = std::abs(BaseY - SBaseY);
  FAdjSide = SBaseX - BaseX;

  const LD d = FDPI;
  // Tests the same 0.19 x 0.08 inch box that CenterRowMark settles on; a zero FRMThreshold falls
  // back to FMThreshold inside TestBox.
  const auto confirm = [&](double aX, double aY) {
    return TestBox(RoundX(d * aX), RoundX(d * (aX + 0.19L)), RoundX(d * aY),
                   RoundX(d * (aY + 0.08L)), FRMThreshold)
        .Read;
  };

  // The left row marks stand 0.3 inch from the paper's left edge. FXFactor is the left reference
  // mark's displacement from its nominal place on the paper, so the paper's own left edge is added
  // back: without it a black scanner border at the left would start the search inside the border.
  double Lx = static_cast<double>((FXFactor + FLeftOfPaper) / d + 0.3L);
  // The first row mark sits 0.2 inch below the bottom of the left reference mark.
  double Ly = static_cast<double>(FRegMarkLeftBottom / d + 0.2L);
  CenterRowMark(Lx, Ly);
  bool leftFound = confirm(Lx, Ly);
  // The right row marks start at the right reference mark's x.
  double Rx = static_cast<double>(SBaseX / d);
  double Ry = static_cast<double>(FRegMarkRightBottom / d + 0.2L);
  CenterRowMark(Rx, Ry);
  bool rightFound = confirm(Rx, Ry);

  // FCurRow selects the row of FRowColOL that CellOn reads.
  FCurRow = 1;
  if (FDetailedDump) DumpImage();
  for (int i = 1; i <= FRowCount; ++i) {
    FCurBC = 0;
    if (leftFound && rightFound) {
      if (FDetailedDump) {
        std::string s = std::to_string(i) + "  *** ROW *** Xi:";
        AppendInt(s, RoundX(d * Lx));
        s += " Yi:";
        AppendInt(s, RoundX(d * Ly));
        s += " Xi2:";
        AppendInt(s, RoundX(d * Rx));
        s += " Yi2:";
        AppendInt(s, RoundX(d * Ry));
        FileLog().WriteLogDD(s);
      }
      ScoreRowAt(Lx, Ly, Rx, Ry);
    } else {
      // A row whose marks were not both confirmed is written as "x" in both the percentage list
      // and the score list.
      FCurPctList.emplace_back("x");
      CurListRef().emplace_back("x");
    }
    if (i < FRowCount) {
      // Rows are 1/6 inch apart; each mark is re-centred from the predicted place before it is
      // confirmed, and the search is skipped after the last row.
      Ly = static_cast<double>(Ly + 1.0L / 6);
      CenterRowMark(Lx, Ly);
      leftFound = confirm(Lx, Ly);
      Ry = static_cast<double>(Ry + 1.0L / 6);
      CenterRowMark(Rx, Ry);
      rightFound = confirm(Rx, Ry);
    }
    ++FCurRow;
  }
  FileLog().WriteLog("Finished Reading All Rows", true);
  TmpDebug += "DONE";
}

void TImageScore::ScoreRowAt(double aX, double aY, double aX2, double aY2) {
  CheckLayout();
  // Read per row so a change of the C locale applies from the next row.
  FDecimalPoint = DecimalPoint();
  if (FColumnType == ct44)
    ScoreRow44(aX, aY, aX2, aY2);
  else
    ScoreRow15(aX, aY, aX2, aY2);
}

bool TImageScore::CellOn(int aCell) const {
  // Rows and cells count from 1; positions outside the 60 x 44 mask count as off, and the
  // constructor sets every cell of the mask on.
  const int r = FCurRow - 1, c = aCell - 1;
  if (r < 0 || r >= static_cast<int>(FRowColOL.size())) return false;
  const auto& row = FRowColOL[r];
  return c >= 0 && c < static_cast<int>(row.size()) && row[c] == 1;
}

void TImageScore::ScoreRow15(double aX, double aY, double aX2, double aY2) {
  if (FDetailedDump) FileLog().WriteLogDD("    *** ROW 15 col ***");
  FCurPctLine.clear();
  FCurPctLine.reserve(15 * 8);
  bool marked[15] = {};
  const double dx = aX2 - aX, dy = aY2 - aY;
  // Scales the distance between the row marks to a full 15-cell row: with 15 cells the divisor is
  // 7.695, with 10 cells it is 5.195.
  const double u = static_cast<double>(dx / (7.695L - 0.5L * (15 - FColCount)));
  {
    TFlagScope inRow(FInRow);
    for (int k = 1; k <= 15; ++k) {
      // Cell k sits 0.345 + 0.5 (k - 1) inches along the row: cell 1 at 0.345, cell 3 at 1.345.
      // The y offset follows the slope between the two row marks.
      const LD off = 0.345L + 0.5L * (k - 1);
      if (CellOn(k)) {
        TReadResult r;
        ReadBubble(false, r, static_cast<double>((aX + off) * u),
                   static_cast<double>(aY + off / dx * dy), 1, 1);
        marked[k - 1] = r.Read;
      }
      ++FCurBC;
      // Stops after FColCount cells; with FColCount 0 the count never matches and all 15 cells are
      // read.
      if (FCurBC == FColCount) break;
    }
  }
  FCurBC = 0;
  FCurPctList.push_back(std::move(FCurPctLine));
  FCurPctLine.clear();
  std::string line;
  for (int k = 0; k < 15; ++k)
    if (marked[k]) line += Letters15[k];
  CurListRef().push_back(std::move(line));
}

void TImageScore::ScoreRow44(double aX, double aY, double aX2, double aY2) {
  if (FDetailedDump) FileLog().WriteLogDD("    *** ROW 44 col ***");
  FCurPctLine.clear();
  FCurPctLine.reserve(44 * 8);
  const double dx = aX2 - aX, dy = aY2 - aY;
  // Scale of the actual row against the nominal 7.695 inches between row marks; drift spreads the
  // right mark's vertical offset over the columns.
  const double s = static_cast<double>(dx / 7.695L);
  const double drift = static_cast<double>(static_cast<LD>(dy) / FColCount);
  std::string line;
  {
    TFlagScope inRow(FInRow);
    for (int c = 1; c <= FColCount; ++c) {
      if (FDetailedDump && c % 10 == 0)
        FileLog().WriteLogDD("     *** COL " + std::to_string(c) + " ***");
      TReadResult r;
      if (CellOn(c)) {
        // Cell c lies (0.83 + c) / 6 scaled inches right of the left mark: with s = 1, cell 1 at
        // 0.305 inch and each further cell 1/6 inch on. Y drifts by column and is lifted 0.015
        // inch.
        const double X = static_cast<double>(aX + (0.83L / 6) * s + c * static_cast<LD>(s) / 6);
        const double Y = static_cast<double>(aY + c * static_cast<LD>(drift) - 0.015L);
        ReadBubble(true, r, X, Y, s, 1);
      }
      ++FCurBC;
      // Reported for every column, including cells switched off, which keep the default result.
      if (FOnMarkRead) FOnMarkRead(c, FCurRow, r.Read, r.Count);
      if (r.Read) line += Letters44[c - 1];
    }
  }
  FCurBC = 0;
  FCurPctList.push_back(std::move(FCurPctLine));
  FCurPctLine.clear();
  CurListRef().push_back(std::move(line));
}

// ---------------------------------------------------------------------------------------------
// Mark detection

int TImageScore::RectCount(TCountPixels aCountType, int x1, int x2, int y1, int y2) {
  // Bounds are inclusive, so x1..x2 spans x2 - x1 + 1 pixels; the area is computed in 64 bits and
  // clamped to int.
  const long long area = (static_cast<long long>(x2) - x1 + 1) * (static_cast<long long>(y2) - y1 + 1);
  switch (aCountType) {
    case cpAll:
      return static_cast<int>(std::clamp<long long>(area, INT32_MIN, INT32_MAX));
    case cpBlack:
      RefreshView();
      return CountBlack(FView, x1, x2, y1, y2);
    case cpWhite:
      RefreshView();
      return static_cast<int>(
          std::clamp<long long>(area - CountBlack(FView, x1, x2, y1, y2), INT32_MIN, INT32_MAX));
  }
  return 0;
}

TReadResult TImageScore::IsMarked(int x1, int x2, int y1, int y2, double aMrkThreshold) {
  // Refreshes first so a caller that changed the pixels gets a current view; TestBox itself reads
  // FView as it is.
  RefreshView();
  return TestBox(x1, x2, y1, y2, aMrkThreshold);
}

TReadResult TImageScore::TestBox(int x1, int x2, int y1, int y2, double aMrkThreshold) {
  // A zero threshold means the engine's general mark threshold.
  const double threshold = aMrkThreshold == 0 ? FMThreshold : aMrkThreshold;
  const long long total = (static_cast<long long>(x2) - x1 + 1) * (static_cast<long long>(y2) - y1 + 1);
  return Judge(x1, x2, y1, y2, total, CountBlack(FView, x1, x2, y1, y2), threshold);
}

TReadResult TImageScore::Judge(int x1, int x2, int y1, int y2, long long aTotal, int aBlack,
                               double aThreshold) {
  // An empty box (x2 = x1 - 1, for example) has no share to compute and raises.
  if (aTotal == 0) RaiseInvalidOp();
  TReadResult result;
  result.Count = aBlack;
  const double pct = Percent(aBlack, aTotal);
  // During a row scan the share is also logged in the row's percentage line: 25 then 12.345 give
  // "25\t12.34".
  if (FInRow) {
    if (FCurPctLine.empty()) {
      FCurPctLine = FormatPctFirst(pct);
    } else {
      FCurPctLine += '\t';
      AppendPctLater(FCurPctLine, pct, FDecimalPoint);
    }
  }
  // A share exactly equal to the threshold counts as marked.
  result.Read = pct >= aThreshold;
  if (FDetailedDump) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "  X1:%d X2:%d Y1:%d Y2:%d Ttl:%lld Mrk:%d Pct:%.2f Read:%s", x1,
                  x2, y1, y2, aTotal, aBlack, pct, result.Read ? "True" : "False");
    FileLog().WriteLogDD(buf);
  }
  return result;
}

void TImageScore::ReadBubble(bool aNarrow, TReadResult& aResult, double aX, double aY, double aSx,
                             double aSy) {
  const LD d = FDPI;
  // The box runs from 0.03 to 0.06 scaled inches right and down of the point; the wide box is 0.14
  // inch wide unscaled. At 200 dpi from (1, 2) inches with scale 1: x1 206, y1 406, y2 412, x2 212
  // narrow or 234 wide.
  const int x1 = RoundX(d * (aX + 0.03L * aSx));
  const int y1 = RoundX(d * (aY + 0.03L * aSy));
  const int y2 = RoundX(d * (aY + 0.06L * aSy));
  const int x2 = aNarrow ? RoundX(d * (aX + 0.06L * aSx)) : RoundX(d * (aX + 0.03L * aSx + 0.14L));
  AppendBox(TmpDebug, x1, x2, y1, y2);
  // Only the first bubble of a page sets FMaxCount.
  if (FMaxCount == 0) FMaxCount = RectCount(cpAll, x1, x2, y1, y2);
  aResult = TestBox(x1, x2, y1, y2, 0);
}

// ---------------------------------------------------------------------------------------------
// Registration

int TImageScore::FindTopEdge() const {
  const int w = FView.Width;
  if (w > 0) {
    const int fullWords = w >> 5, rest = w & 31;
    // Only the bits inside the width are tested; the padding of the last word is ignored. Width
    // 100 gives 3 full words and a mask of the top 4 bits.
    const std::uint32_t restMask = rest ? 0xFFFFFFFFu << (32 - rest) : 0;
    for (int y = 0; y < FView.Height; ++y) {
      const std::uint32_t* row = FView.Row(y);
      for (int i = 0; i < fullWords; ++i)
        if (row[i] != 0xFFFFFFFFu) return y;  // a clear bit is a white pixel
      if (rest && (row[fullWords] & restMask) != restMask) return y;
    }
  }
  // Reached on an empty view or one with no white pixel.
  throw EOmrError("Could not find top edge of paper.  Invalid scan.");
}

int TImageScore::FindLeftEdge() const {
  const int w = FView.Width;
  for (int word = 0; word * 32 < w; ++word) {
    const int rest = w - word * 32;
    const std::uint32_t mask = rest >= 32 ? 0xFFFFFFFFu : 0xFFFFFFFFu << (32 - rest);
    std::uint32_t white = 0;  // columns of this word holding a white pixel in any row
    // Stops early once the word's leftmost column has white, as no later row can give a smaller
    // column.
    for (int y = 0; y < FView.Height && !(white & 0x80000000u); ++y)
      white |= ~FView.Row(y)[word] & mask;
    // The highest set bit is the leftmost white column: a first white column 5 in word 0 returns
    // 5.
    if (white) return word * 32 + std::countl_zero(white);
  }
  throw EOmrError("Could not find left edge of paper.  Invalid scan.");
}

bool TImageScore::FindRefMark(int& aX, int& aY, bool aLeftSide) {
  // The detail log shows every search, so it is never answered from the memo.
  TSearchMemo& memo = FSearchMemo[aLeftSide ? 0 : 1];
  const double memoThreshold = FRMThreshold == 0 ? FMThreshold : FRMThreshold;
  if (!FDetailedDump && memo.Valid && memo.X0 == aX && memo.Y0 == aY && memo.Dpi == FDPI &&
      memo.Threshold == memoThreshold) {
    if (memo.Found) {
      aX = memo.X;
      aY = memo.Y;
    }
    return memo.Found;
  }
  // Marked valid before the search, keyed by start point, resolution and effective threshold; the
  // found position is stored for the next identical call.
  memo = {true, aX, aY, FDPI, memoThreshold, false, 0, 0};
  memo.Found = FindRefMarkOnce(aX, aY, aLeftSide);
  memo.X = aX;
  memo.Y = aY;
  return memo.Found;
}

bool TImageScore::FindRefMarkOnce(int& aX, int& aY, bool aLeftSide) {
  const LD d = FDPI;
  const int W = FView.Width, H = FView.Height;
  // Box of 0.1875 x 0.125 inch with inclusive bounds: at 200 dpi bw 37, bh 25 and 38 x 26 = 988
  // pixels.
  const int bw = TruncX(0.1875L * d), bh = TruncX(0.125L * d);
  const long long x0 = aX, y0 = aY;
  const long long yEnd = y0 + TruncX(1.5L * d);
  // The search covers 1.5 inch downwards; on the left up to a quarter of the width or 1.5 inch,
  // whichever is larger, and on the right up to 0.15 inch from the image's right edge.
  const long long xEnd = aLeftSide
                             ? std::max(TruncX(0.25L * W), TruncX(1.5L * d)) - bw
                             : static_cast<long long>(W) - TruncX(0.15L * d) - bw;
  if (x0 >= xEnd || y0 >= yEnd) return false;
  const long long total = (static_cast<long long>(bw) + 1) * (bh + 1);
  const double threshold = FRMThreshold == 0 ? FMThreshold : FRMThreshold;

  if (threshold <= 0) {  // any share reaches it: the first box is the mark
    const int x = static_cast<int>(x0), y = static_cast<int>(y0);
    Judge(x, x + bw, y, y + bh, total, CountBlack(FView, x, x + bw, y, y + bh), threshold);
    return true;
  }

  // Boxes wholly outside the image hold no black and cannot reach a positive threshold.
  const long long xs = std::max(x0, -static_cast<long long>(bw));
  const long long xe = std::min<long long>(xEnd, W);
  const long long ys = std::max(y0, -static_cast<long long>(bh));
  const long long ye = std::min<long long>(yEnd, H);
  if (xs >= xe || ys >= ye) return false;

  // The smallest black count whose share reaches the threshold (the share grows with the count).
  long long lo = 0, hi = total + 1;
  while (lo < hi) {
    const long long mid = (lo + hi) / 2;
    if (Percent(mid, total) >= threshold)
      hi = mid;
    else
      lo = mid + 1;
  }
  const long long minBlack = lo;

  TBoxRowScanner scanner(FView, static_cast<int>(xs), static_cast<int>(xe), bw, bh);
  for (long long Y = ys; Y < ye; ++Y) {
    const int y = static_cast<int>(Y);
    // With the detail log on every box is judged, so the log lists each one.
    if (!FDetailedDump) {
      scanner.MoveTo(y);
      if (scanner.StripBlack() < minBlack) continue;  // no box of this row can reach it
    }
    const std::vector<int>& counts = scanner.CountsAt(y);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (!FDetailedDump && counts[i] < minBlack) continue;
      const int x = static_cast<int>(xs + static_cast<long long>(i));
      if (Judge(x, x + bw, y, y + bh, total, counts[i], threshold).Read) {
        aX = x;
        aY = y;
        return true;
      }
    }
  }
  return false;
}

void TImageScore::CenterWindow(double& aX, double& aY, long double aWi, long double aHi,
                               bool aRefMark) {
  struct TMove {
    int Dx, Dy;
  };
  // Order of trial moves: the first neighbour with a strict gain is taken, so reference marks try
  // down before up and row marks up before down.
  static constexpr TMove RefMoves[] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};  // left right down up
  static constexpr TMove RowMoves[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};  // left right up down
  const TMove* moves = aRefMark ? RefMoves : RowMoves;

  const LD d = FDPI;
  int x = RoundX(d * aX), y = RoundX(d * aY);
  const int w = RoundX(d * aWi), h = RoundX(d * aHi);
  int c = CountBlack(FView, x, x + w, y, y + h);
  // Climbs one pixel at a time until no neighbour holds more black; the count rises with each
  // move, so the loop ends.
  for (bool moved = true; moved;) {
    moved = false;
    for (int m = 0; m < 4; ++m) {
      const int nx = x + moves[m].Dx, ny = y + moves[m].Dy;
      const int n = CountBlack(FView, nx, nx + w, ny, ny + h);
      if (n > c) {  // only a strict gain moves the window
        x = nx;
        y = ny;
        c = n;
        moved = true;
        break;
      }
    }
  }
  aX = static_cast<double>(x / d);
  // Reference marks report the window's bottom edge, row marks its top.
  aY = static_cast<double>((aRefMark ? y + h : y) / d);
}

void TImageScore::CenterRefMark(double& aX, double& aY) { CenterWindow(aX, aY, 0.25L, 0.25L, true); }

void TImageScore::CenterRowMark(double& aX, double& aY) { CenterWindow(aX, aY, 0.19L, 0.08L, false); }

void TImageScore::FindLeftRefMark() {
  FTopOfPaper = FindTopEdge();
  FLeftOfPaper = FindLeftEdge();
  // The search starts at the paper's top-left corner.
  int X = FLeftOfPaper, Y = FTopOfPaper;
  if (!FindRefMark(X, Y, true))
    throw EOmrError(
        "Cannot Find Left Reference mark. Invalid graphic or bad scan.  Cannot Score Image.");
  const LD d = FDPI;
  // The start of centring lies 0.125 inch right and 0.08 inch below the found box; the centred y
  // is the mark's bottom.
  double rx = static_cast<double>((X + TruncX(0.125L * d)) / d);
  double ry = static_cast<double>((Y + TruncX(0.08L * d)) / d);
  CenterRefMark(rx, ry);
  FRegMarkLeftBottom = RoundX(d * ry);
  BaseX = RoundX(d * rx);
  BaseY = RoundX(d * (ry - 0.17L));
  // Offsets of the mark from its nominal place 0.25 inch inside the paper's corner: at 200 dpi
  // with left edge 10 and BaseX 70, FXFactor is 10.
  FXFactor = BaseX - (FLeftOfPaper + TruncX(0.25L * d));
  FYFactor = BaseY - (FTopOfPaper + TruncX(0.25L * d));
}

void TImageScore::FindRightRefMark() {
  const LD d = FDPI;
  // Starts at 85% of the width, at the top edge set by FindLeftRefMark, which must run first.
  int X = TruncX(0.85L * FView.Width), Y = FTopOfPaper;
  if (!FindRefMark(X, Y, false))
    throw EOmrError(
        "Cannot Find Right Reference mark. Invalid graphic or bad scan.  Cannot Score Image.");
  double rx = static_cast<double>(X / d);
  double ry = static_cast<double>((Y + TruncX(0.08L * d)) / d);
  CenterRefMark(rx, ry);
  FRegMarkRightBottom = RoundX(d * ry);
  SBaseX = RoundX(d * rx);
  SBaseY = RoundX(d * (ry - 0.17L));
  // The nominal right mark stands 0.5 inch inside the page width from the paper's left edge: 1600
  // pixels past it for 8.5 inches at 200 dpi.
  FXSkew = SBaseX - (TruncX((FPageWidth - 0.5L) * d) + FLeftOfPaper);
  FYSkew = SBaseY - (TruncX(0.25L * d) + FTopOfPaper);
}

bool TImageScore::LeftRefMarkFound() {
  // Used only to choose the page orientation, with whatever resolution is current.
  const int top = FindTopEdge();
  const int left = FindLeftEdge();
  int x = left, y = top;
  return FindRefMark(x, y, true);
}

void TImageScore::CheckScale() {
  const int top = FindTopEdge();
  const int left = FindLeftEdge();
  const int W = FView.Width;
  int lx = left, ly = top;
  const bool leftFound = FindRefMark(lx, ly, true);
  int rx = TruncX(0.85L * W), ry = top;
  const bool rightFound = FindRefMark(rx, ry, false);
  if (!leftFound || !rightFound) return;
  // Rescales only pages 1601 to 1799 pixels wide whose marks are under 1480 pixels apart.
  if (!(1600 < W && W < 1800 && rx - lx < 1480)) return;

  // With marks at 100 and 1550 in a 1700-pixel page: s about 0.935, m 47, cuts 53 left and 56
  // right, so cw = 1591.
  const double s = static_cast<double>(static_cast<LD>(rx - lx) / 1550);
  const int m = RoundX(50.0L * s);
  // Pixels cut from each side; a negative cut widens the page with white.
  const int cutLeft = lx - m, cutRight = W - rx - 2 * m, cutTop = std::min(ly, ry) - m;
  const int cw = W - cutLeft - cutRight;  // the cropped width

  Crop(*FCurDIB, cutLeft, cutTop, cutRight, 0);
  // Width becomes 1700 and height 2200 scaled by the same factor; the example gives 1700 x 2350 at
  // 1 bit.
  ResizeTo(*FCurDIB, 1700, TruncX(1700.0L / cw * 2200), true);
  RefreshView();
}
