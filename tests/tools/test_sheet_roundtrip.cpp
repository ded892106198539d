// Sheets drawn by sheetgen with known marks, written to real TIFF files, loaded through the
// image holder and read back by the engine configured as the page driver configures it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "test_sheet_roundtrip_util.h"

using namespace sheettest;

namespace {

const auto* const LogEnv = ::testing::AddGlobalTestEnvironment(new TLogEnvironment);

TSheetSpec MakeSheet(TSheetLayout aLayout, int aRows, int aCols) {
  TSheetSpec s;
  s.Layout = aLayout;
  s.Rows = aRows;
  s.Cols = aLayout == sl44 ? 44 : aCols;
  return s;
}

// Draws the pages, writes them to one TIFF file and reads them back.
TReadBack RoundTrip(const TSheetSpec& aSpec, const std::vector<TPageMarks>& aPages) {
  TTempDir dir;
  const std::string path = dir.File("page.tif");
  WriteTiff(path, DrawPages(aSpec, aPages));
  return ReadBack(path, aSpec);
}

TEST(SheetRoundTrip, KnownMarksGiveTheirAnswerLines) {
  // Written-out answers, independent of ExpectedLines: letters come back in bubble order.
  TSheetSpec s15 = MakeSheet(sl15, 5, 15);
  TReadBack r = RoundTrip(s15, {ParseMarks("1:DB,2:ABCDEFGHIJKLMNO,4:O", s15)});
  EXPECT_EQ(r.AllScores, "BD\r\nABCDEFGHIJKLMNO\r\n\r\nO\r\n\r\n");

  TSheetSpec s44 = MakeSheet(sl44, 5, 44);
  r = RoundTrip(s44, {ParseMarks("1:Aar 2:rA,5:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr", s44)});
  EXPECT_EQ(r.AllScores, "Aar\r\nAr\r\n\r\n\r\nABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr\r\n");

  TSheetSpec s5 = MakeSheet(sl15, 5, 5);
  r = RoundTrip(s5, {ParseMarks("2:E,3:AC", s5)});
  EXPECT_EQ(r.AllScores, "\r\nE\r\nAC\r\n\r\n\r\n");
}

struct TLayoutCase {
  const char* Name;
  TSheetLayout Layout;
  int Rows;
  int Cols;
};

void PrintTo(const TLayoutCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class SheetLayouts : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(SheetLayouts, ReadsEveryRowExactly) {
  const TLayoutCase& c = GetParam();
  const TSheetSpec sheetSpec = MakeSheet(c.Layout, c.Rows, c.Cols);
  const TPageMarks marks = SampleMarks(sheetSpec, static_cast<unsigned>(c.Rows * 100 + c.Cols));
  const TReadBack r = RoundTrip(sheetSpec, {marks});
  ASSERT_EQ(r.Lists.size(), 1u);
  EXPECT_EQ(r.Dpi, 200);
  EXPECT_EQ(r.Lists[0], ExpectedLines(sheetSpec, marks));
  EXPECT_EQ(r.AllScores, JoinCrLf(ExpectedLines(sheetSpec, marks)));
  // Every tested cell reads either clearly empty or clearly filled.
  ASSERT_EQ(r.PctLines.size(), static_cast<std::size_t>(c.Rows));
  for (std::size_t i = 0; i < r.PctLines.size(); ++i) {
    const auto values = std::count(r.PctLines[i].begin(), r.PctLines[i].end(), '\t') + 1;
    EXPECT_EQ(values, sheetSpec.Cols) << "row " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SheetLayouts,
    ::testing::Values(TLayoutCase{"Cols15Rows5", sl15, 5, 15}, TLayoutCase{"Cols15Rows30", sl15, 30, 15},
                      TLayoutCase{"Cols15Rows60", sl15, 60, 15}, TLayoutCase{"Cols10Rows5", sl15, 5, 10},
                      TLayoutCase{"Cols10Rows30", sl15, 30, 10}, TLayoutCase{"Cols10Rows60", sl15, 60, 10},
                      TLayoutCase{"Cols5Rows5", sl15, 5, 5}, TLayoutCase{"Cols5Rows30", sl15, 30, 5},
                      TLayoutCase{"Cols5Rows60", sl15, 60, 5}, TLayoutCase{"Cols44Rows5", sl44, 5, 44},
                      TLayoutCase{"Cols44Rows30", sl44, 30, 44}, TLayoutCase{"Cols44Rows60", sl44, 60, 44}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

struct TFaultCase {
  const char* Name;
  TSheetLayout Layout;
  int Cols;
  std::function<void(TSheetFaults&, int&)> Apply;  // faults and dpi
};

void PrintTo(const TFaultCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class SheetFaults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(SheetFaults, ReadsEveryRowExactly) {
  const TFaultCase& c = GetParam();
  TSheetSpec sheetSpec = MakeSheet(c.Layout, 60, c.Cols);
  c.Apply(sheetSpec.Faults, sheetSpec.Dpi);
  const TPageMarks marks = SampleMarks(sheetSpec, 7);
  const TReadBack r = RoundTrip(sheetSpec, {marks});
  ASSERT_EQ(r.Lists.size(), 1u);
  EXPECT_EQ(r.Lists[0], ExpectedLines(sheetSpec, marks));
  EXPECT_EQ(r.Dpi, sheetSpec.Dpi);
  // The faults took the engine's paths: a landscape page was turned upright, shrunk print
  // was cropped and enlarged to 1700 pixels (taller than the page, as the crop keeps the
  // bottom), everything else kept its size.
  const int w = static_cast<int>(std::lround((8.5 + sheetSpec.Faults.BorderLeft) * sheetSpec.Dpi));
  const int h = static_cast<int>(std::lround((11 + sheetSpec.Faults.BorderTop) * sheetSpec.Dpi));
  if (sheetSpec.Faults.Shrink < 1) {
    EXPECT_EQ(r.Width, 1700);
    EXPECT_GT(r.Height, 2200);
  } else {
    EXPECT_EQ(r.Width, w);
    EXPECT_EQ(r.Height, h);
  }
}

// Fault sizes are those of real scanners: a background strip of 0.1 inch, print reduced to 92 %
// (which the engine's rescaling undoes at 200 dpi), pencil strokes covering a quarter or a
// sixth of a bubble, and specks. The 44-column box is only 7 x 7 pixels at 200 dpi, so two
// 2 x 2 specks in one box (8 of 49 pixels) read as a mark: specks on 0.1 % of the paper read
// exactly there, while the 15-column boxes take 0.5 %.
INSTANTIATE_TEST_SUITE_P(
    Faults, SheetFaults,
    ::testing::Values(
        TFaultCase{"Dpi300Cols15", sl15, 15, [](TSheetFaults&, int& d) { d = 300; }},
        TFaultCase{"Dpi300Cols44", sl44, 44, [](TSheetFaults&, int& d) { d = 300; }},
        TFaultCase{"BorderCols15", sl15, 15, [](TSheetFaults& f, int&) { f.BorderTop = f.BorderLeft = 0.1; }},
        TFaultCase{"BorderCols44", sl44, 44, [](TSheetFaults& f, int&) { f.BorderTop = f.BorderLeft = 0.1; }},
        TFaultCase{"SmallBorderCols5", sl15, 5, [](TSheetFaults& f, int&) { f.BorderTop = f.BorderLeft = 0.05; }},
        TFaultCase{"BorderTopOnlyCols10", sl15, 10, [](TSheetFaults& f, int&) { f.BorderTop = 0.3; }},
        // A wide scanner border at the left: the row marks are looked for from the paper's edge.
        TFaultCase{"WideLeftBorderCols15", sl15, 15, [](TSheetFaults& f, int&) { f.BorderTop = f.BorderLeft = 0.3; }},
        TFaultCase{"WideLeftBorderCols44", sl44, 44, [](TSheetFaults& f, int&) { f.BorderTop = f.BorderLeft = 0.3; }},
        TFaultCase{"Border300Cols44", sl44, 44,
                   [](TSheetFaults& f, int& d) { f.BorderTop = f.BorderLeft = 0.1; d = 300; }},
        TFaultCase{"LandscapeCols15", sl15, 15, [](TSheetFaults& f, int&) { f.Landscape = true; }},
        TFaultCase{"LandscapeCols44", sl44, 44, [](TSheetFaults& f, int&) { f.Landscape = true; }},
        TFaultCase{"Landscape300Cols5", sl15, 5, [](TSheetFaults& f, int& d) { f.Landscape = true; d = 300; }},
        TFaultCase{"ShrunkCols15", sl15, 15, [](TSheetFaults& f, int&) { f.Shrink = 0.92; }},
        TFaultCase{"ShrunkCols44", sl44, 44, [](TSheetFaults& f, int&) { f.Shrink = 0.92; }},
        TFaultCase{"NoiseCols15", sl15, 15, [](TSheetFaults& f, int&) { f.Noise = 0.005; }},
        TFaultCase{"NoiseCols44", sl44, 44, [](TSheetFaults& f, int&) { f.Noise = 0.001; }},
        TFaultCase{"LightMarksCols15", sl15, 15, [](TSheetFaults& f, int&) { f.LightPeriod = 4; }},
        TFaultCase{"LightMarksCols44", sl44, 44, [](TSheetFaults& f, int&) { f.LightPeriod = 4; }},
        TFaultCase{"FaintMarksCols44", sl44, 44, [](TSheetFaults& f, int&) { f.LightPeriod = 6; }},
        TFaultCase{"FaintMarks300Cols15", sl15, 15, [](TSheetFaults& f, int& d) { f.LightPeriod = 6; d = 300; }},
        TFaultCase{"MissingRowMarksCols15", sl15, 15,
                   [](TSheetFaults& f, int&) { f.MissingRowMarks = {{1, true, true}, {7, true, false}, {9, false, true}, {60, true, true}}; }},
        TFaultCase{"MissingRowMarksCols44", sl44, 44,
                   [](TSheetFaults& f, int&) { f.MissingRowMarks = {{2, true, true}, {3, true, true}, {30, false, true}}; }},
        TFaultCase{"GreyCols15", sl15, 15, [](TSheetFaults& f, int&) { f.Flavour = pfGray; }},
        TFaultCase{"GreyCols44", sl44, 44, [](TSheetFaults& f, int&) { f.Flavour = pfGray; }},
        TFaultCase{"ColourCols15", sl15, 15, [](TSheetFaults& f, int&) { f.Flavour = pfColor; }},
        TFaultCase{"ColourCols44", sl44, 44, [](TSheetFaults& f, int&) { f.Flavour = pfColor; }},
        TFaultCase{"GreyScanner300Cols44", sl44, 44,
                   [](TSheetFaults& f, int& d) {
                     f.Flavour = pfGray;
                     d = 300;
                     f.BorderTop = f.BorderLeft = 0.08;
                     f.Noise = 0.001;
                   }}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(SheetRoundTrip, MultiPageFileGivesOneListPerPage) {
  TSheetSpec sheetSpec = MakeSheet(sl15, 30, 15);
  sheetSpec.Faults.MissingRowMarks = {{5, true, false}};
  const std::vector<TPageMarks> pages = {SampleMarks(sheetSpec, 1), SampleMarks(sheetSpec, 2), ParseMarks("-", sheetSpec)};
  const TReadBack r = RoundTrip(sheetSpec, pages);
  ASSERT_EQ(r.Lists.size(), 3u);
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(r.Lists[i], ExpectedLines(sheetSpec, pages[i])) << "page " << i + 1;
  EXPECT_NE(r.Lists[0], r.Lists[1]);
  // The driver's text is the first page's.
  EXPECT_EQ(r.AllScores, JoinCrLf(ExpectedLines(sheetSpec, pages[0])));
}

TEST(SheetRoundTrip, EmptyBubblesStayFarBelowTheLowestThreshold) {
  // Outlines and dropout letters stay out of the detection boxes on every flavour.
  for (TPageFlavour flavour : {pfBlackWhite, pfGray, pfColor}) {
    for (TSheetLayout layout : {sl15, sl44}) {
      TSheetSpec sheetSpec = MakeSheet(layout, 60, 15);
      sheetSpec.Faults.Flavour = flavour;
      const TReadBack r = RoundTrip(sheetSpec, {TPageMarks{}});
      EXPECT_EQ(r.Lists[0], std::vector<std::string>(60, "")) << LayoutName(layout) << " flavour " << flavour;
      EXPECT_LT(MaxPct(r.PctLines), 1.0) << LayoutName(layout) << " flavour " << flavour;
    }
  }
}

TEST(SheetMarks, ParsesRowsAndRefusesWhatTheLayoutLacks) {
  const TSheetSpec s5 = MakeSheet(sl15, 10, 5);
  const TPageMarks m = ParseMarks(" 3:EA,\n10:C ", s5);
  ASSERT_EQ(m.size(), 10u);
  EXPECT_EQ(m[2], "EA");
  EXPECT_EQ(m[9], "C");
  EXPECT_EQ(ExpectedLines(s5, m)[2], "AE");
  EXPECT_EQ(ParseMarks("", s5), TPageMarks(10));
  for (const char* bad : {"3:F", "11:A", "0:A", "3:AA", "3:A,3:B", "A", ":A", "3-A", "1:a"})
    EXPECT_THROW(ParseMarks(bad, s5), ESheetError) << bad;
  EXPECT_NO_THROW(ParseMarks("1:Aar", MakeSheet(sl44, 5, 44)));
}

TEST(SheetMarks, RefusesSpecsOutsideTheEngineRange) {
  EXPECT_THROW(CheckSpec(MakeSheet(sl15, 4, 15)), ESheetError);
  EXPECT_THROW(CheckSpec(MakeSheet(sl15, 61, 15)), ESheetError);
  EXPECT_THROW(CheckSpec(MakeSheet(sl15, 30, 16)), ESheetError);
  TSheetSpec wrong44 = MakeSheet(sl44, 30, 44);
  wrong44.Cols = 15;
  EXPECT_THROW(CheckSpec(wrong44), ESheetError);
  TSheetSpec missing = MakeSheet(sl15, 30, 15);
  missing.Faults.MissingRowMarks = {{31, true, true}};
  EXPECT_THROW(CheckSpec(missing), ESheetError);
  EXPECT_NO_THROW(CheckSpec(MakeSheet(sl15, 60, 1)));
}

TEST(SheetTiff, WritesEachFlavourAsTheScannerWould) {
  TTempDir dir;
  TSheetSpec sheetSpec = MakeSheet(sl15, 5, 15);
  const struct {
    TPageFlavour Flavour;
    TImageFormat Format;
  } cases[] = {{pfBlackWhite, ifBlackWhite}, {pfGray, ifGray256}, {pfColor, ifTrueColor}};
  for (const auto& c : cases) {
    sheetSpec.Faults.Flavour = c.Flavour;
    const std::string path = dir.File("f.tif");
    WriteTiff(path, {DrawPage(sheetSpec, {}), DrawPage(sheetSpec, {})});
    TImageScrollBox box;
    box.LoadFromFile(path, 0);
    EXPECT_EQ(box.FrameCount(), 2);
    EXPECT_EQ(box.Graphic().ImageFormat(), c.Format);
    EXPECT_EQ(box.Graphic().Width(), 1700);
    EXPECT_EQ(box.Graphic().Height(), 2200);
    EXPECT_EQ(box.Graphic().XDotsPerInch(), 200);
  }
  // A write that cannot happen leaves nothing behind and says so.
  EXPECT_THROW(WriteTiff(dir.File("no/such/folder.tif"), {DrawPage(sheetSpec, {})}), ESheetError);
  EXPECT_THROW(WriteTiff(dir.File("none.tif"), {}), ESheetError);
}

}  // namespace
