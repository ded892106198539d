// Whole pages through SetImage: binding, normalisation, registration errors, row reading in
// both layouts, the overlay, the events, the lists and the detail log.

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_log.h"
#include "test_image_score_util.h"

namespace {

// One recorded call of the OnMarkRead callback: column, row, whether the cell was read as marked,
// and the count the engine passed with it (49 for a fully black 7 x 7 narrow box).
struct TMarkEvent {
  int Col, Row;
  bool Val;
  int Cnt;
};

// Reads one page with a fresh engine configured as the page driver configures it.
struct TRead {
  TImageScrollBox Box;
  TImageScore Engine;
  std::vector<TMarkEvent> Events;
  int PagesStarted = 0;

  // Configures page height 11, mark threshold 50 and reference-mark threshold 70, and hooks both
  // callbacks so that tests can count cell events and page starts. The page is only placed in Box
  // here. Nothing is read until Answers calls SetImage. The sender check fails the test if the
  // engine reports a page start for any object but itself.
  explicit TRead(const TTestSheet& s, TDibGraphic aPage = {}) {
    Engine.SetPageWidth(s.PageWidth);
    Engine.SetPageHeight(11);
    Engine.SetRowCount(s.Rows);
    Engine.SetColCount(s.ColCount);
    Engine.SetColumnType(s.Layout);
    Engine.SetMarkThreshold(50);
    Engine.SetRefMarkThreshold(70);
    Engine.SetOnMarkRead([this](int c, int r, bool v, int n) { Events.push_back({c, r, v, n}); });
    Engine.SetOnPageStarted([this](TImageScore* aSender) {
      EXPECT_EQ(aSender, &Engine);
      ++PagesStarted;
    });
    // An empty aPage means "draw the sheet from s"; tests pass a page only when they need a
    // turned, grey or altered bitmap.
    Hold(Box, aPage.Empty() ? DrawTestSheet(s) : std::move(aPage));
  }
  // Binds the holder and splits the scores at CR LF. Because SplitCrLf prefixes an unterminated
  // tail with "<unterminated>", a missing final CR LF makes the comparison fail instead of passing
  // silently.
  std::vector<std::string> Answers() {
    Engine.SetImage(&Box);
    return SplitCrLf(Engine.GetAllScores());
  }
};

// Only EOmrError is caught. Other exception types escape and fail the test, and a run that throws
// nothing returns "(no error)".
std::string Message(const std::function<void()>& aRun) {
  try {
    aRun();
  } catch (const EOmrError& e) {
    return e.what();
  }
  return "(no error)";
}

// Binary mode keeps CR LF intact for the exact-line searches of the detail-log test. An unopenable
// file gives an empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(ReadPage, FifteenColumnAnswerLinesAndPercentages) {
  TTestSheet s;
  // Row 1 marks cells 2 and 4 ("BD"), row 2 marks all fifteen, and row 3 marks none, which must
  // still give an empty line.
  s.Marked = {{2, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}};
  TRead r(s);
  EXPECT_EQ(r.Answers(), (Lines{"BD", "ABCDEFGHIJKLMNO", ""}));
  EXPECT_EQ(r.Engine.curDPI(), 200);
  EXPECT_EQ(r.Engine.ListCount(), 1);
  EXPECT_EQ(r.PagesStarted, 1);
  EXPECT_TRUE(r.Events.empty());  // the 15-column layout reports no cells
  const auto& pct = r.Engine.CurPctList();
  ASSERT_EQ(pct.size(), 3u);
  // One value per cell, tab-separated; 100 appears at positions 2 and 4, matching the marked
  // cells.
  EXPECT_EQ(pct[0], "0\t100\t0\t100\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");
  EXPECT_EQ(pct[2], "0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");
  // Wide boxes 29 x 7 at 200 dpi, 100 pixels apart; the trace ends with DONE.
  const Lines trace = SplitCrLf(r.Engine.TmpDebugStr().substr(0, r.Engine.TmpDebugStr().size() - 4));
  EXPECT_EQ(r.Engine.TmpDebugStr().substr(r.Engine.TmpDebugStr().size() - 4), "DONE");
  // 45 entries are 3 rows x 15 boxes. Each entry reads x1, x2, y1, y2: 135..163 is 29 pixels wide
  // and 146..152 is 7 high. The first two boxes differ by exactly 100 in x. The four characters
  // "DONE" are cut off before splitting because they carry no CR LF.
  ASSERT_EQ(trace.size(), 45u);
  EXPECT_EQ(trace[0], "135\t163\t146\t152");
  EXPECT_EQ(trace[1], "235\t263\t146\t152");
  // 29 x 7 = 203 pixels, the size of one wide box.
  EXPECT_EQ(r.Engine.MaxCount(), 29 * 7);
}

TEST(ReadPage, FortyFourColumnAnswerLinesAndEvents) {
  TTestSheet s;
  s.Layout = ct44;
  s.ColCount = 44;
  s.Rows = 2;
  s.Marked = {{1, 27, 44}, {}};
  TRead r(s);
  // Letters run A..Z and then a..r, so cell 27 (index 26) is 'a' and cell 44 (index 43) is 'r'.
  EXPECT_EQ(r.Answers(), (Lines{"Aar", ""}));
  // Unlike the 15-column layout, every cell of every row raises an event, 2 rows x 44 = 88, in
  // row-major order. Event i is column i % 44 + 1 of row i / 44 + 1.
  ASSERT_EQ(r.Events.size(), 88u);
  for (int i = 0; i < 88; ++i) {
    const TMarkEvent& ev = r.Events[i];
    EXPECT_EQ(ev.Col, i % 44 + 1);
    EXPECT_EQ(ev.Row, i / 44 + 1);
    const bool marked = i == 0 || i == 26 || i == 43;
    EXPECT_EQ(ev.Val, marked) << i;
    EXPECT_EQ(ev.Cnt, marked ? 49 : 0) << i;  // narrow boxes 7 x 7
  }
  EXPECT_EQ(SplitTabs(r.Engine.CurPctList()[0]).size(), 44u);
  EXPECT_EQ(r.Engine.MaxCount(), 49);
}

TEST(ReadPage, AllSixtyRowsInBothLayouts) {
  for (TColumnType layout : {ct15, ct44}) {
    TTestSheet s;
    s.Layout = layout;
    s.ColCount = layout == ct15 ? 15 : 44;
    s.Rows = 60;
    Lines want;
    const std::string letters = layout == ct15 ? "ABCDEFGHIJKLMNO" : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";
    // Every row gets a different mix of cells. For row 1 in ct15, (c + 1) % 7 == 0 picks cells 6
    // and 13, and 1 % 15 + 1 picks cell 2, giving "BFM". Cells are collected in ascending c, the
    // same order as the engine's letters.
    for (int row = 1; row <= 60; ++row) {
      // A different pattern on every row: cells row, row + 7, ... within the layout.
      std::vector<int> cells;
      std::string line;
      for (int c = 1; c <= s.ColCount; ++c)
        if ((c + row) % 7 == 0 || c == row % s.ColCount + 1) {
          cells.push_back(c);
          line += letters[c - 1];
        }
      s.Marked.push_back(cells);
      want.push_back(line);
    }
    TRead r(s);
    EXPECT_EQ(r.Answers(), want) << (layout == ct15 ? "ct15" : "ct44");
  }
}

TEST(ReadPage, MissingRightRowMarkGivesXAndTheNextRowIsRead) {
  for (TColumnType layout : {ct15, ct44}) {
    TTestSheet s;
    s.Layout = layout;
    s.ColCount = layout == ct15 ? 15 : 44;
    s.Marked = {{1}, {2}, {3}};
    // Row 2 is drawn without its right row mark. It must yield "x" both as its answer line and as
    // its percent line, and row 3 must still be read normally.
    s.NoRightRowMark = {2};
    TRead r(s);
    EXPECT_EQ(r.Answers(), (Lines{"A", "x", "C"}));
    ASSERT_EQ(r.Engine.CurPctList().size(), 3u);
    EXPECT_EQ(r.Engine.CurPctList()[1], "x");
    EXPECT_NE(r.Engine.CurPctList()[2], "x");
  }
}

TEST(ReadPage, OverlayCellSetToZeroIsNeverTested) {
  TTestSheet s;
  s.Marked = {{2, 3}};
  s.Rows = 1;
  TRead r(s);
  TOverlayArray overlay = r.Engine.RowColOverlay();
  ASSERT_EQ(overlay.size(), 60u);
  ASSERT_EQ(overlay[0].size(), 44u);
  // The overlay is 60 rows x 44 cells, and only the value 1 keeps a cell tested.
  overlay[0][1] = 0;  // row 1, cell 2
  overlay[0][5] = 2;  // any value but 1 switches a cell off
  r.Engine.SetRowColOverlay(overlay);
  EXPECT_EQ(r.Answers(), (Lines{"C"}));
  // Fifteen cells minus the two switched off leaves 13 values, so cells that are off are left out
  // of the percent line. Cell 3 is the only marked cell still tested.
  EXPECT_EQ(r.Engine.CurPctList()[0], "0\t100\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");  // 13 values

  TTestSheet s44 = s;
  s44.Layout = ct44;
  s44.ColCount = 44;
  TRead r44(s44);
  r44.Engine.SetRowColOverlay(overlay);
  EXPECT_EQ(r44.Answers(), (Lines{"C"}));
  EXPECT_EQ(SplitTabs(r44.Engine.CurPctList()[0]).size(), 42u);
  // In the 44-column layout a switched-off cell still raises its event, but as unmarked with count
  // 0, even though cell 2 is drawn filled.
  EXPECT_EQ(r44.Events[1].Val, false);
  EXPECT_EQ(r44.Events[1].Cnt, 0);
  EXPECT_EQ(r44.Events[2].Val, true);

  // A replaced overlay without row 2 leaves that row's cells off instead of reading past it.
  TTestSheet s2 = s;
  s2.Rows = 2;
  s2.Marked = {{1}, {1}};
  TRead short2(s2);
  // The replacement overlay covers only row 1, cells 1 to 3. Row 2 must come out empty although
  // its cell 1 is drawn marked.
  short2.Engine.SetRowColOverlay({{1, 1, 1}});
  EXPECT_EQ(short2.Answers(), (Lines{"A", ""}));
}

TEST(ReadPage, FiveColumnsReadOnlyAToEOverTheNarrowerRow) {
  TTestSheet s;
  s.ColCount = 5;
  s.Rows = 2;
  s.Marked = {{1, 3, 5}, {2, 4}};
  TRead r(s);
  // With 5 columns, u = 7.695 / (7.695 − 0.5 x 10) ≈ 2.855 stretches the cell spacing. The
  // expected first x is 200 x (0.645 x 2.855 + 0.03) ≈ 374.3, which rounds to 374.
  EXPECT_EQ(r.Answers(), (Lines{"ACE", "BD"}));
  // u = 7.695 / 2.695: cell 1 at (0.3 + 0.345) x u inches.
  const Lines trace = SplitCrLf(r.Engine.TmpDebugStr().substr(0, r.Engine.TmpDebugStr().size() - 4));
  // 2 rows x 5 cells.
  ASSERT_EQ(trace.size(), 10u);
  const long double u = 7.695L / 2.695L;
  EXPECT_EQ(trace[0].substr(0, trace[0].find('\t')), std::to_string(RoundPx(static_cast<double>(200 * ((0.3L + 0.345L) * u + 0.03L)))));
  EXPECT_EQ(SplitTabs(r.Engine.CurPctList()[0]).size(), 5u);
}

TEST(ReadPage, TwentyRowsGiveTwentyLinesEachEndedByCrLf) {
  TTestSheet s;
  s.Rows = 20;
  s.Marked = {{1}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {15}};
  TRead r(s);
  r.Engine.SetImage(&r.Box);
  // Compares the raw string. Each of the 20 rows ends in CR LF, and the 18 empty rows between A
  // and O are bare CR LF pairs.
  std::string want = "A\r\n";
  for (int i = 2; i < 20; ++i) want += "\r\n";
  want += "O\r\n";
  EXPECT_EQ(r.Engine.GetAllScores(), want);
}

TEST(ReadPage, PercentLineCarriesTheFirstValueWholeAndLaterOnesCut) {
  TTestSheet s;
  s.Layout = ct44;
  s.ColCount = 44;
  s.Rows = 1;
  TRead first(s);
  // The first read supplies the box coordinates from its trace, so the blackened pixels fall
  // exactly inside the engine's boxes.
  first.Answers();
  // The first two boxes of the row, from the trace; 7 of the 49 pixels of each become black.
  TDibGraphic page = DrawTestSheet(s);
  const Lines trace = SplitCrLf(first.Engine.TmpDebugStr());
  for (int cell = 0; cell < 2; ++cell) {
    const Lines b = SplitTabs(trace[cell]);
    // Using y1 (b[2]) for both y bounds fills a single pixel row across the 7-pixel-wide box: 7 of
    // 49 pixels, or 14.2857%. This is below threshold 50, so no letter appears.
    page.FillRect(std::stoi(b[0]), std::stoi(b[1]), std::stoi(b[2]), std::stoi(b[2]), true);
  }
  TRead second(s, std::move(page));
  EXPECT_EQ(second.Answers(), (Lines{""}));
  EXPECT_EQ(SplitTabs(second.Engine.CurPctList()[0])[0], "14.2857142857143");
  // The second value is cut to 14.28, not rounded to 14.29.
  EXPECT_EQ(SplitTabs(second.Engine.CurPctList()[0])[1], "14.28");
  EXPECT_EQ(second.Events[0].Cnt, 7);
}

// ---- Binding and lists -----------------------------------------------------------------------

TEST(Binding, SameHolderTwiceIsReadOnceAndListNumbersAreClamped) {
  TTestSheet s;
  s.Marked = {{1}};
  TRead r(s);
  // Before any page is read there is no current list.
  EXPECT_EQ(r.Engine.CurListNo(), 0);
  EXPECT_TRUE(r.Engine.CurList().empty());
  r.Answers();
  // Binding the same holder again must not re-read it; PagesStarted stays 1.
  r.Engine.SetImage(&r.Box);
  EXPECT_EQ(r.PagesStarted, 1);
  EXPECT_EQ(r.Engine.CurPctList().size(), 3u);
  EXPECT_EQ(r.Engine.CurList(), (Lines{"A", "", ""}));

  // List numbers are clamped into 1..ListCount, so both 0 and 5 select list 1 when only one list
  // exists. ScoreListByNum clamps −3 the same way.
  r.Engine.SetCurListNo(0);
  EXPECT_EQ(r.Engine.CurListNo(), 1);
  r.Engine.SetCurListNo(5);
  EXPECT_EQ(r.Engine.CurListNo(), 1);
  EXPECT_EQ(r.Engine.ScoreListByNum(-3), (Lines{"A", "", ""}));
}

TEST(Binding, OneScoreListPerFrameAndTheFirstIsCurrentAfterwards) {
  TTestSheet s;
  s.Rows = 2;
  std::string tiff;
  TImageScrollBox maker;
  for (int frame = 1; frame <= 3; ++frame) {
    // Frame n marks cell n in row 1 and cell n + 1 in row 2, so each frame's list is distinct, for
    // example frame 3 gives "C", "D".
    s.Marked = {{frame}, {frame + 1}};
    Hold(maker, DrawTestSheet(s));
    maker.AppendToStream(tiff);
  }
  TRead r(s);
  r.Box.LoadFromStream(tiff, "tif");
  ASSERT_EQ(r.Box.FrameCount(), 3);
  EXPECT_EQ(r.Answers(), (Lines{"A", "B"}));
  EXPECT_EQ(r.Engine.ListCount(), 3);
  EXPECT_EQ(r.PagesStarted, 3);
  EXPECT_EQ(r.Engine.ScoreListByNum(3), (Lines{"C", "D"}));
  EXPECT_EQ(r.Engine.ScoreListByNum(2), (Lines{"B", "C"}));
  EXPECT_EQ(r.Engine.CurPctList().size(), 6u);  // all frames together
}

TEST(Binding, LandscapePageIsTurnedAndReadUpright) {
  TTestSheet s;
  s.Marked = {{1, 15}, {7}, {}};
  TDibGraphic page = DrawTestSheet(s);
  Rotate(page, 90);  // a fresh engine turns it by 90 and then by 180 more
  ASSERT_EQ(page.Width(), 2200);
  TRead r(s, std::move(page));
  EXPECT_EQ(r.Answers(), (Lines{"AO", "G", ""}));
  // After reading, the holder's own bitmap is upright at 1700 x 2200, so the turn is applied in
  // the caller's holder.
  EXPECT_EQ(r.Box.Graphic().Width(), 1700);
  EXPECT_EQ(r.Box.Graphic().Height(), 2200);
}

// A later frame is checked with the resolution of the frame before: a page turned the other
// way finds its left reference mark after the first quarter turn and stays there.
TEST(Binding, LaterLandscapeFrameStaysAtAQuarterTurnWhenItsMarkIsFound) {
  TTestSheet s;
  s.Marked = {{2}, {3}, {4}};
  TDibGraphic turned = DrawTestSheet(s);
  Rotate(turned, 270);
  std::string tiff;
  TImageScrollBox maker;
  Hold(maker, DrawTestSheet(s));
  maker.AppendToStream(tiff);
  Hold(maker, std::move(turned));
  maker.AppendToStream(tiff);

  TRead r(s);
  r.Box.LoadFromStream(tiff, "tif");
  ASSERT_EQ(r.Box.FrameCount(), 2);
  EXPECT_EQ(r.Answers(), (Lines{"B", "C", "D"}));
  EXPECT_EQ(r.Engine.ScoreListByNum(2), (Lines{"B", "C", "D"}));
  // The stored frame 2 is upright, 1700 wide.
  EXPECT_EQ(r.Box.GetFrame(2).Width(), 1700);

  // The same frame alone, given to a fresh engine, is turned by 270 degrees and upside down.
  TDibGraphic again = DrawTestSheet(s);
  Rotate(again, 270);
  TRead fresh(s, std::move(again));
  // The frame is checked only for raising some EOmrError, not for a particular message.
  EXPECT_NE(Message([&] { fresh.Answers(); }), "(no error)");
}

TEST(Binding, GreyPageIsConvertedInTheCallersHolder) {
  TTestSheet s;
  s.Marked = {{3}, {4, 5}, {}};
  TDibGraphic bw = DrawTestSheet(s);
  // pixConvert1To8 maps white to 255 and black to 0, giving an 8-bit grey page of the same
  // drawing.
  TDibGraphic grey(pixConvert1To8(nullptr, bw.Handle(), 255, 0));  // white 255, black 0
  ASSERT_EQ(grey.ImageFormat(), ifGray256);
  TRead r(s, std::move(grey));
  EXPECT_EQ(r.Answers(), (Lines{"C", "DE", ""}));
  // After reading, the caller's holder holds a black-and-white bitmap.
  EXPECT_EQ(r.Box.Graphic().ImageFormat(), ifBlackWhite);
}

TEST(Binding, BlackBorderAboveThePaperMovesTheTopEdge) {
  TTestSheet s;
  s.TopBorder = 30;
  s.Marked = {{2}, {}, {14}};
  TRead r(s);
  EXPECT_EQ(r.Answers(), (Lines{"B", "", "N"}));
  // 30 black rows sit above the paper. The left reference mark is drawn in rows 30 + 50 to 30 +
  // 100 − 1, and its reported bottom is 30 + 100 = 130.
  EXPECT_EQ(TImageScoreTestAccess::TopOfPaper(r.Engine), 30);
  EXPECT_EQ(TImageScoreTestAccess::RegMarkLeftBottom(r.Engine), 130);
}

// ---- Errors ----------------------------------------------------------------------------------

TEST(Errors, RegistrationMessages) {
  TTestSheet s;
  TDibGraphic black = TDibGraphic::CreateBlackWhite(1700, 2200);
  // The checks run in order top edge, left mark, right mark. An all-black page fails first, a
  // blank page fails at the left mark, and a page with only one 50-pixel square at the top left
  // fails at the right mark.
  black.FillRect(0, 1699, 0, 2199, true);
  EXPECT_EQ(Message([&] { TRead(s, std::move(black)).Answers(); }),
            "Could not find top edge of paper.  Invalid scan.");
  EXPECT_EQ(Message([&] { TRead(s, TDibGraphic::CreateBlackWhite(1700, 2200)).Answers(); }),
            "Cannot Find Left Reference mark. Invalid graphic or bad scan.  Cannot Score Image.");
  TDibGraphic leftOnly = TDibGraphic::CreateBlackWhite(1700, 2200);
  leftOnly.FillRect(50, 99, 50, 99, true);
  EXPECT_EQ(Message([&] { TRead(s, std::move(leftOnly)).Answers(); }),
            "Cannot Find Right Reference mark. Invalid graphic or bad scan.  Cannot Score Image.");
}

TEST(Errors, SettingsOutsideTheSheetRaiseForThePage) {
  // Each case gets a fresh default sheet with one setting changed. The message must name the bad
  // value, and no score list may be left behind.
  const auto fails = [](auto aConfigure) {
    TTestSheet s;
    TRead r(s);
    aConfigure(r.Engine);
    const std::string m = Message([&] { r.Answers(); });
    EXPECT_TRUE(r.Engine.CurList().empty()) << m;
    return m;
  };
  EXPECT_NE(fails([](TImageScore& e) { e.SetRowCount(61); }).find("61"), std::string::npos);
  EXPECT_NE(fails([](TImageScore& e) { e.SetColCount(45); }).find("45"), std::string::npos);
  EXPECT_NE(fails([](TImageScore& e) {
              e.SetColumnType(ct44);
              e.SetColCount(0);
            }).find("44-column"),
            std::string::npos);
  EXPECT_NE(fails([](TImageScore& e) { e.SetPageWidth(0); }).find("page width is 0"), std::string::npos);
}

// ---- Detail log ------------------------------------------------------------------------------

TEST(DetailedDump, BoxLinesRowLinesAndThePageImage) {
  namespace fs = std::filesystem;
  const fs::path folder = FileLog().LogFolder();
  fs::create_directories(folder);
  // The folder is emptied first so that the counts and searches below see only this test's files.
  for (const auto& f : fs::directory_iterator(folder)) fs::remove(f.path());

  TDibGraphic g = TDibGraphic::CreateBlackWhite(300, 200);
  // The IsMarked box 100..137 x 50..75 holds 38 x 26 = 988 pixels. 700 black pixels give 70.85%,
  // which reaches threshold 70, so the line reads True.
  g.FillRect(100, 127, 50, 74, true);  // 28 x 25 = 700 of the 38 x 26 box
  TImageScore e;
  TImageScoreTestAccess::Bind(e, g, 200);
  e.SetDetailedDump(true);
  e.IsMarked(100, 137, 50, 75, 70);

  TTestSheet s;
  s.Layout = ct44;
  s.ColCount = 44;
  s.Rows = 2;
  s.Marked = {{1}};
  TRead r(s);
  r.Engine.SetDetailedDump(true);
  EXPECT_EQ(r.Answers(), (Lines{"A", ""}));

  std::string dd, daily;
  int dumps = 0;
  for (const auto& f : fs::directory_iterator(folder)) {
    const std::string name = f.path().filename().string();
    // "DD_*.tif" files are page-image dumps. Other "DD*" files hold detail text. Anything else is
    // the ordinary log.
    if (name.rfind("DD_", 0) == 0 && name.ends_with(".tif")) {
      ++dumps;
      TImageScrollBox back;
      back.LoadFromFile(f.path().string());
      EXPECT_EQ(back.Graphic().Width(), 1700);
    } else if (name.rfind("DD", 0) == 0) {
      dd += ReadFile(f.path());
    } else {
      daily += ReadFile(f.path());
    }
  }
  EXPECT_EQ(dumps, 1);
  EXPECT_NE(dd.find(" -   X1:100 X2:137 Y1:50 Y2:75 Ttl:988 Mrk:700 Pct:70.85 Read:True\r\n"), std::string::npos);
  // Xi 60 and Yi 140 are the drawn left row mark of row 1 at 0.3 and 0.7 inch at 200 dpi.
  EXPECT_NE(dd.find(" - 1  *** ROW *** Xi:60 Yi:140 Xi2:1599 Yi2:140\r\n"), std::string::npos);
  EXPECT_NE(dd.find(" -     *** ROW 44 col ***\r\n"), std::string::npos);
  EXPECT_NE(dd.find(" -      *** COL 40 ***\r\n"), std::string::npos);
  // The one marked narrow box is fully black: 49 of 49 pixels.
  EXPECT_NE(dd.find(" Ttl:49 Mrk:49 Pct:100.00 Read:True\r\n"), std::string::npos);
  for (const char* line : {"Find Left Alignment Mark", "Find Right Alignment Mark",
                           "Done Looking for Alignment Marks", "Finished Reading All Rows"})
    EXPECT_NE(daily.find(std::string(" - ") + line + "\r\n"), std::string::npos) << line;
}
