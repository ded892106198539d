// The engine's pure rules and pixel tests: resolution snapping, percentage texts, box counts,
// IsMarked, the reference mark search, centring and rescaling.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "box_count.h"
#include "test_image_score_util.h"

using A = TImageScoreTestAccess;

// ---- Resolution ------------------------------------------------------------------------------

TEST(SnapResolution, PageWidthsAndEveryBoundary) {
  struct {
    int Pixels;
    double Inches;
    int Dpi;
  } cases[] = {
      {1700, 8.5, 200}, {2000, 8.5, 240}, {2550, 8.5, 300}, {3300, 8.5, 388}, {0, 8.5, 100},
      {119, 1, 100},    {120, 1, 150},    {169, 1, 150},    {170, 1, 200},    {219, 1, 200},
      {220, 1, 240},    {249, 1, 240},    {250, 1, 250},    {269, 1, 250},    {270, 1, 300},
      {319, 1, 300},    {320, 1, 350},    {369, 1, 350},    {370, 1, 370},    {740, 2, 370},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SnapResolution(c.Pixels, c.Inches), c.Dpi) << c.Pixels << " px over " << c.Inches;
}

TEST(SnapResolution, ZeroOrAbsurdPageWidthRaises) {
  EXPECT_THROW(SnapResolution(1700, 0), EOmrError);
  EXPECT_THROW(SnapResolution(1700, 1e-300), EOmrError);
}

// ---- Percentage texts ------------------------------------------------------------------------

TEST(PercentText, FirstValueFullLaterValuesCut) {
  struct {
    double Pct;
    const char* First;
    const char* Later;
  } cases[] = {
      {static_cast<double>(7.0L / 49 * 100), "14.2857142857143", "14.28"},
      {static_cast<double>(1.0L / 3 * 100), "33.3333333333333", "33.33"},
      {100, "100", "100"},
      {0, "0", "0"},
      {12.5, "12.5", "12.5"},
      {static_cast<double>(700.0L / 988 * 100), "70.8502024291498", "70.85"},
      {static_cast<double>(2.0L / 3 * 100), "66.6666666666667", "66.66"},
      {50.1, "50.1", "50.1"},
      {0.05, "0.05", "0.05"},
      {0.00002, "0.00002", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPctFirst(c.Pct), c.First);
    EXPECT_EQ(FormatPctLater(c.Pct), c.Later);
  }
}

// A decimal-comma locale is compiled into a private folder (a real locale, as a user would
// have one) when localedef is there.
TEST(PercentText, FollowsTheLocaleDecimalSeparator) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(TestLogRoot()) / "locales";
  fs::create_directories(dir);
  std::ofstream(dir / "comma") << "comment_char %\nescape_char /\n"
                                  "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                  "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
  const std::string cmd = "localedef -c -i '" + (dir / "comma").string() + "' -f UTF-8 '" +
                          (dir / "qx_QX.UTF-8").string() + "' >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
  if (!fs::exists(dir / "qx_QX.UTF-8" / "LC_NUMERIC")) GTEST_SKIP() << "localedef cannot build a locale here";
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "qx_QX.UTF-8"), nullptr);
  const std::string first = FormatPctFirst(static_cast<double>(7.0L / 49 * 100));
  const std::string later = FormatPctLater(static_cast<double>(1.0L / 3 * 100));
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(first, "14,2857142857143");
  EXPECT_EQ(later, "33,33");
}

// ---- Box counts ------------------------------------------------------------------------------

namespace {

TDibGraphic RandomBitmap(std::mt19937& rng, int w, int h, double density) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(w, h);
  std::bernoulli_distribution black(density);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (black(rng)) g.SetBlack(x, y, true);
  return g;
}

// Pixel by pixel through GetPaletteIndex, outside pixels white.
struct TNaive {
  explicit TNaive(const TDibGraphic& g) : W(g.Width()), H(g.Height()), Black(W * H) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) Black[y * W + x] = g.GetPaletteIndex(x, y) == 0;
  }
  int Count(int x1, int x2, int y1, int y2) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (x >= 0 && y >= 0 && x < W && y < H && Black[y * W + x]) ++n;
    return n;
  }
  int W, H;
  std::vector<char> Black;
};


}  // namespace

TEST(BoxCount, EqualsAPixelByPixelCountAlsoOutsideTheImage) {
  std::mt19937 rng(7);
  for (int w : {1, 31, 32, 33, 77, 130}) {
    const int h = 45;
    TDibGraphic g = RandomBitmap(rng, w, h, 0.4);
    const TNaive naive(g);
    TImageScore e;
    A::Bind(e, g, 200);
    std::uniform_int_distribution<int> px(-40, w + 40), py(-20, h + 20), side(0, 70);
    for (int i = 0; i < 400; ++i) {
      const int x1 = px(rng), y1 = py(rng), x2 = x1 + side(rng), y2 = y1 + side(rng) / 3;
      const int black = naive.Count(x1, x2, y1, y2);
      ASSERT_EQ(e.RectCount(cpBlack, x1, x2, y1, y2), black) << w << ": " << x1 << ".." << x2 << " x " << y1 << ".." << y2;
      ASSERT_EQ(e.RectCount(cpWhite, x1, x2, y1, y2), (x2 - x1 + 1) * (y2 - y1 + 1) - black);
    }
  }
}

TEST(BoxCount, RowScannerEqualsAPixelByPixelCount) {
  std::mt19937 rng(11);
  TDibGraphic g = RandomBitmap(rng, 97, 60, 0.3);
  const TNaive naive(g);
  const TBitView v = g.BitView();
  struct {
    int X0, XEnd, BoxW, BoxH;
  } cases[] = {{-10, 80, 12, 7}, {0, 97, 37, 25}, {50, 120, 5, 3}, {-30, -5, 10, 10}};
  for (const auto& c : cases) {
    TBoxRowScanner scanner(v, c.X0, c.XEnd, c.BoxW, c.BoxH);
    for (int y : {-20, -19, -3, 0, 1, 2, 3, 30, 31, 50, 59, 60, 10, 11}) {
      const std::vector<int>& counts = scanner.CountsAt(y);
      ASSERT_EQ(counts.size(), static_cast<std::size_t>(c.XEnd - c.X0));
      for (int i = 0; i < c.XEnd - c.X0; ++i)
        ASSERT_EQ(counts[i], naive.Count(c.X0 + i, c.X0 + i + c.BoxW, y, y + c.BoxH)) << "y " << y << " x " << c.X0 + i;
    }
  }
}

TEST(RectCount, AllIsTheAreaWithoutAnImage) {
  TImageScore e;
  EXPECT_EQ(e.RectCount(cpAll, 100, 137, 50, 75), 988);
  EXPECT_EQ(e.RectCount(cpBlack, 100, 137, 50, 75), 0);
  EXPECT_EQ(e.RectCount(cpWhite, 100, 137, 50, 75), 988);
  EXPECT_EQ(e.RectCount(static_cast<TCountPixels>(7), 100, 137, 50, 75), 0);
}

// ---- IsMarked --------------------------------------------------------------------------------

TEST(IsMarked, ThresholdIsReachedInclusiveAndZeroMeansMarkThreshold) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(50, 50);
  TImageScore e;
  A::Bind(e, g, 200);
  e.SetMarkThreshold(15);
  g.FillRect(10, 12, 10, 10, true);  // 3 of the 20 pixels of 10..14 x 10..13
  TReadResult r = e.IsMarked(10, 14, 10, 13, 0);
  EXPECT_TRUE(r.Read);
  EXPECT_EQ(r.Count, 3);
  g.SetBlack(12, 10, false);  // 2 of 20
  r = e.IsMarked(10, 14, 10, 13, 0);
  EXPECT_FALSE(r.Read);
  EXPECT_EQ(r.Count, 2);

  e.SetMarkThreshold(50);
  g.FillRect(0, 4, 0, 0, true);  // 5 of 10 = 50 %
  EXPECT_TRUE(e.IsMarked(0, 4, 0, 1, 0).Read);
  EXPECT_FALSE(e.IsMarked(0, 4, 0, 1, 60).Read);
  g.FillRect(0, 4, 1, 1, true);  // full box: marked even at 100
  EXPECT_TRUE(e.IsMarked(0, 4, 0, 1, 100).Read);
  EXPECT_FALSE(e.IsMarked(20, 24, 20, 21, 0.001).Read);  // a white box gives 0
}

// ---- Paper edges and the reference mark search -------------------------------------------------

TEST(Registration, EdgesSkipTheScannerBackground) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(300, 200);
  g.FillRect(0, 299, 0, 29, true);  // 30 black rows above the paper
  g.FillRect(0, 40, 0, 199, true);  // 41 black columns left of it
  TImageScore e;
  A::Bind(e, g, 200);
  EXPECT_EQ(A::FindTopEdge(e), 30);
  EXPECT_EQ(A::FindLeftEdge(e), 41);

  g.FillRect(0, 299, 0, 199, true);
  try {
    A::FindTopEdge(e);
    ADD_FAILURE() << "an all-black image has no top edge";
  } catch (const EOmrError& err) {
    EXPECT_STREQ(err.what(), "Could not find top edge of paper.  Invalid scan.");
  }
}

namespace {

// A 200-dpi page with black blocks; returns whether FindRefMark finds one and where.
struct TSearch {
  bool Found;
  int X, Y;
};

TSearch Search(TDibGraphic& g, bool aLeft, int aX, int aY, int aDpi = 200) {
  TImageScore e;
  A::Bind(e, g, aDpi);
  TSearch s{false, aX, aY};
  s.Found = A::FindRefMark(e, s.X, s.Y, aLeft);
  return s;
}

}  // namespace

// At 200 dpi the box is 38 x 26 pixels and needs 692 black ones (70 %). A block whose first
// 27 columns a box can cover is found there; 26 columns are not enough.
TEST(FindRefMark, SearchRangesAt200Dpi) {
  struct {
    const char* What;
    bool Left;
    int X1, X2, Y1, Y2;  // the block
    bool Found;
    int X, Y;
  } cases[] = {
      {"left: box at column 387 is tested", true, 398, 450, 100, 199, true, 387, 100},
      {"left: column 388 is not", true, 399, 450, 100, 199, false, 0, 0},
      {"left: row 299 is tested", true, 100, 200, 306, 400, true, 99, 299},
      {"left: row 300 is not", true, 100, 200, 307, 400, false, 0, 0},
      {"right: starts at column 1445", false, 1400, 1471, 100, 199, true, 1445, 100},
      {"right: not before", false, 1400, 1470, 100, 199, false, 0, 0},
      {"right: box at column 1632 is tested", false, 1643, 1690, 100, 199, true, 1632, 100},
      {"right: column 1633 is not", false, 1644, 1690, 100, 199, false, 0, 0},
  };
  for (const auto& c : cases) {
    TDibGraphic g = TDibGraphic::CreateBlackWhite(1700, 2200);
    g.FillRect(c.X1, c.X2, c.Y1, c.Y2, true);
    const TSearch s = Search(g, c.Left, c.Left ? 0 : 1445, 0);
    EXPECT_EQ(s.Found, c.Found) << c.What;
    if (c.Found && s.Found) {
      EXPECT_EQ(s.X, c.X) << c.What;
      EXPECT_EQ(s.Y, c.Y) << c.What;
    }
  }
}

TEST(FindRefMark, FirstBoxInRowByRowOrderAsANaiveSearchFindsIt) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pos(-15, 230), size(5, 40);
  for (int round = 0; round < 40; ++round) {
    TDibGraphic g = TDibGraphic::CreateBlackWhite(240, 200, 100);
    for (int b = 0; b < 6; ++b) {
      const int x = pos(rng), y = pos(rng) * 200 / 240;
      g.FillRect(x, x + size(rng), y, y + size(rng), true);
    }
    for (bool left : {true, false}) {
      const int x0 = left ? pos(rng) / 4 : 204, y0 = pos(rng) / 4;
      // The rule at 100 dpi: box 19 x 13 (columns x..x+18), 150 rows; left up to
      // max(60, 150) - 18, right up to 240 - 15 - 18.
      const int xEnd = left ? 150 - 18 : 240 - 15 - 18, yEnd = y0 + 150;
      const TNaive naive(g);
      TSearch want{false, 0, 0};
      for (int y = y0; y < yEnd && !want.Found; ++y)
        for (int x = x0; x < xEnd && !want.Found; ++x)
          if (static_cast<double>(static_cast<long double>(naive.Count(x, x + 18, y, y + 12)) / 247 * 100) >= 70)
            want = {true, x, y};
      const TSearch got = Search(g, left, x0, y0, 100);
      ASSERT_EQ(got.Found, want.Found) << "round " << round;
      if (want.Found) {
        EXPECT_EQ(got.X, want.X) << "round " << round;
        EXPECT_EQ(got.Y, want.Y) << "round " << round;
      }
    }
  }
}

TEST(FindRefMark, NothingIsTestedWithoutAResolution) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(300, 300);
  g.FillRect(0, 299, 0, 299, true);
  EXPECT_FALSE(Search(g, true, 0, 0, 0).Found);
}

// ---- Centring --------------------------------------------------------------------------------

TEST(Centring, EqualCountsLeaveTheWindowAndGainsMoveIt) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(400, 400, 200);
  g.FillRect(110, 120, 105, 110, true);  // well inside the row mark window at (100, 100)
  TImageScore e;
  A::Bind(e, g, 200);
  double x = 0.5, y = 0.5;
  A::CenterRowMark(e, x, y);
  EXPECT_DOUBLE_EQ(x, 0.5);
  EXPECT_DOUBLE_EQ(y, 0.5);

  // A row mark 38 x 16 with its top left at (205, 212): the 39 x 17 window walks right, then
  // up, and stops as soon as it covers the whole mark (the next step would only tie).
  g.FillRect(205, 242, 212, 227, true);
  x = 1.0;  // column 200: the window 200..238 holds the mark's columns 205..238
  y = 1.1;  // row 220
  A::CenterRowMark(e, x, y);
  EXPECT_EQ(RoundPx(x * 200), 204);
  EXPECT_EQ(RoundPx(y * 200), 212);

  // The reference mark window (51 x 51) hands back its bottom row.
  TDibGraphic g2 = TDibGraphic::CreateBlackWhite(400, 400, 200);
  g2.FillRect(50, 99, 50, 99, true);
  A::Bind(e, g2, 200);
  x = 74 / 200.0;
  y = 59 / 200.0;
  A::CenterRefMark(e, x, y);
  EXPECT_EQ(RoundPx(x * 200), 50);
  EXPECT_EQ(RoundPx(y * 200), 100);  // top row 50 + 50
}

// Black above and below the window gain equally: the row mark window tries up first, the
// reference mark window down first.
TEST(Centring, MoveOrderDecidesBetweenEqualGains) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(400, 400, 200);
  g.FillRect(100, 138, 80, 99, true);
  g.FillRect(100, 138, 117, 136, true);
  TImageScore e;
  A::Bind(e, g, 200);
  double x = 0.5, y = 0.5;  // window 100..138 x 100..116
  A::CenterRowMark(e, x, y);
  EXPECT_EQ(RoundPx(x * 200), 100);
  EXPECT_EQ(RoundPx(y * 200), 83);  // rows 83..99: the first window wholly in the upper block

  TDibGraphic g2 = TDibGraphic::CreateBlackWhite(400, 400, 200);
  g2.FillRect(100, 150, 40, 99, true);
  g2.FillRect(100, 150, 151, 210, true);
  A::Bind(e, g2, 200);
  x = 0.5;
  y = 0.5;  // window 100..150 x 100..150
  A::CenterRefMark(e, x, y);
  EXPECT_EQ(RoundPx(x * 200), 100);
  EXPECT_EQ(RoundPx(y * 200), 151 + 50);  // the bottom of the window at rows 151..201
}

// ---- Rescaling -------------------------------------------------------------------------------

namespace {

// Two 50-pixel marks whose found corners lie aDistance apart (the search finds a block one
// column left of it and 7 rows above it).
TDibGraphic TwoMarks(int aWidth, int aDistance, int aLeft, int aTop = 100) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(aWidth, 2200);
  g.FillRect(aLeft, aLeft + 49, aTop, aTop + 49, true);
  g.FillRect(aLeft + aDistance, aLeft + aDistance + 49, aTop, aTop + 49, true);
  return g;
}

int MarkDistance(TDibGraphic& g) {
  TSearch l = Search(g, true, 0, 0), r = Search(g, false, static_cast<int>(0.85L * g.Width()), 0);
  EXPECT_TRUE(l.Found && r.Found);
  return r.X - l.X;
}

}  // namespace

TEST(CheckScale, OnlyNarrowMarksOnPagesBetween1600And1800AreRescaled) {
  struct {
    int Width, Distance, Left, Top;
    bool Rescaled;
  } cases[] = {{1700, 1500, 100, 100, false}, {1700, 1400, 100, 100, true},
               {1600, 1400, 100, 100, false}, {1800, 1400, 200, 100, false},
               {1601, 1400, 100, 100, true},  {1799, 1400, 200, 100, true},
               // marks closer to the edges than the margin: the crop adds white
               {1700, 1440, 20, 30, true}};
  for (const auto& c : cases) {
    TDibGraphic g = TwoMarks(c.Width, c.Distance, c.Left, c.Top);
    ASSERT_EQ(MarkDistance(g), c.Distance);
    const TDibGraphic before = g;
    TImageScore e;
    A::Bind(e, g, 200);
    A::CheckScale(e);
    if (!c.Rescaled) {
      EXPECT_EQ(g.Width(), c.Width);
      EXPECT_EQ(EncodeTiff(g), EncodeTiff(before));
      continue;
    }
    EXPECT_EQ(g.Width(), 1700) << c.Width;
    EXPECT_EQ(g.ImageFormat(), ifBlackWhite);
    EXPECT_NEAR(MarkDistance(g), 1550, 2) << c.Width;
  }
  // 1400 apart on 1700: cut 54 left, 111 right, 48 on top; 1535 wide becomes 1700 x 2436.
  TDibGraphic g = TwoMarks(1700, 1400, 100);
  TImageScore e;
  A::Bind(e, g, 200);
  A::CheckScale(e);
  EXPECT_EQ(g.Height(), 2436);
}
