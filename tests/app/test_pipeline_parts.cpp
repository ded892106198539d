// The pieces of the pipeline on their own: resolution estimates, MakeBlackWhite, the engine
// set-up from the settings, the page and error results, the candidate rules on real files, the
// page names and the recovery plan.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "pipeline_test_util.h"
#include "resolution.h"
#include "score_driver.h"
#include "score_pass.h"
#include "score_pipeline.h"
#include "settings.h"

TEST(Resolution, EstimatesSnapAndTruncate) {
  struct {
    int W, H, X, Y;
  } cases[] = {
      {1700, 2200, 200, 200}, {2480, 3508, 300, 300}, {816, 1056, 96, 96},   {1000, 1300, 117, 118},
      {2805, 4000, 330, 363}, {897, 1200, 105, 109},  {896, 1200, 96, 109},  {2296, 2970, 300, 270},
      {2295, 2971, 270, 300}, {734, 950, 86, 86},     {735, 951, 96, 96},    {2200, 1700, 200, 200},
  };
  // Each axis is checked on its own. Outside the snap bands the expected numbers are width/8.5 and
  // height/11 with the fraction dropped. For example, 1000x1300 gives 117.6 → 117 and 118.2 → 118.
  // The paired cases mark band edges: 896 snaps to 96 while 897 gives 105, and 734 gives 86 while
  // 735 gives 96. A landscape 2200x1700 still yields 200 on both axes.
  for (const auto& c : cases) {
    EXPECT_EQ(EstimateXDpi(c.W, c.H), c.X) << c.W << "x" << c.H;
    EXPECT_EQ(EstimateYDpi(c.W, c.H), c.Y) << c.W << "x" << c.H;
  }
  // The lower 300-dpi limit is 2550 x 0.9 = 2295 exactly: 2295 itself is not inside.
  EXPECT_EQ(EstimateXDpi(2295, 3300), 270);
  EXPECT_EQ(EstimateXDpi(2296, 3300), 300);
}

namespace {
// An 8-bit frame with every pixel at 200, which is nearer white than black.
TDibGraphic Grey(int aW, int aH) {
  TDibGraphic g(pixCreate(aW, aH, 8));
  pixSetAllArbitrary(g.Handle(), 200);
  return g;
}
// A 32-bit frame filled with one value, so it is never already black and white.
TDibGraphic Colour(int aW, int aH) {
  TDibGraphic g(pixCreate(aW, aH, 32));
  pixSetAllArbitrary(g.Handle(), 0x20202000);
  return g;
}
}  // namespace

// Every frame ends black and white. The cases show that grey and colour frames are always
// converted, and that 2480x3508 and 2550x3300 black-and-white frames are resized to 1700x2200.
// Landscape, square or already letter-sized black-and-white frames keep their size.
TEST(MakeBlackWhite, RatioRuleAndLetterResize) {
  struct {
    const char* Name;
    TDibGraphic Frame;
    int W, H;
    bool Changed;
  } cases[] = {
      {"grey 2480x3508", Grey(2480, 3508), 1700, 2200, true},
      {"bw 2480x3508 (ratio 7)", TDibGraphic::CreateBlackWhite(2480, 3508), 1700, 2200, true},
      {"bw 2550x3300 (ratio 7)", TDibGraphic::CreateBlackWhite(2550, 3300), 1700, 2200, true},
      {"bw 3300x2550 landscape", TDibGraphic::CreateBlackWhite(3300, 2550), 3300, 2550, false},
      {"colour 1654x2339", Colour(1654, 2339), 1654, 2339, true},
      {"bw 1700x2200", TDibGraphic::CreateBlackWhite(1700, 2200), 1700, 2200, false},
      {"bw 2000x2000 (ratio 10)", TDibGraphic::CreateBlackWhite(2000, 2000), 2000, 2000, false},
      {"grey 3000x1000 wide", Grey(3000, 1000), 1700, 2200, true},
  };
  // The ASSERT proves that the move kept the same Pix. This makes the later handle check a real
  // "left untouched" test for the unchanged cases.
  for (auto& c : cases) {
    TImageScrollBox holder;
    Pix* before = c.Frame.Handle();
    holder.SetSingleFrame(std::move(c.Frame));
    ASSERT_EQ(holder.Graphic().Handle(), before) << c.Name << ": the holder keeps the moved bitmap";
    MakeBlackWhite(holder);
    EXPECT_EQ(holder.Graphic().Width(), c.W) << c.Name;
    EXPECT_EQ(holder.Graphic().Height(), c.H) << c.Name;
    EXPECT_EQ(holder.Graphic().ImageFormat(), ifBlackWhite) << c.Name;
    // Only unchanged cases are checked for identity; changed cases are not required to get a new
    // handle.
    if (!c.Changed) {
      EXPECT_EQ(holder.Graphic().Handle(), before) << c.Name << " must stay untouched";
    }
  }
  // The grey frame of 200 becomes white (nearer to white than to black).
  TImageScrollBox holder;
  holder.SetSingleFrame(Grey(100, 130));
  MakeBlackWhite(holder);
  EXPECT_EQ(holder.Graphic().GetPaletteIndex(50, 50), 1);
}

// Only the colcount entry varies. Numbers, trimmed of spaces, pick the layout: 44 gives ct44, and
// other values give ct15 with their own count, such as 10. A missing, empty or non-numeric value
// falls back to the typed count with the 15-column layout.
TEST(ConfigureEngine, ColumnLayoutFromColCount) {
  struct {
    const char* Value;  // nullptr: key missing
    int TypedColCount;
    TColumnType Type;
    int Cols;
  } cases[] = {
      {"44", 44, ct44, 44}, {"15", 15, ct15, 15}, {"10", 10, ct15, 10},
      // Not a whole number (the wizard stores an empty value when no format is picked): the
      // 15-column layout with the typed value instead of an error.
      {"", 15, ct15, 15},   {"abc", 15, ct15, 15}, {nullptr, 15, ct15, 15}, {" 44 ", 44, ct44, 44},
  };
  for (const auto& c : cases) {
    TSettings settings;
    settings.iniList = QStringList{QStringLiteral("Output=Text file (csv)")};
    if (c.Value) settings.iniList << QStringLiteral("colcount=") + QString::fromLatin1(c.Value);
    // The numeric cases type the same count as the ini value, so only the fallback rows show the
    // typed count being used.
    settings.FColCount = c.TypedColCount;
    settings.FAMThreshold = 12;
    settings.FRMThreshold = 55;
    settings.FPageWidth = 8.25;
    settings.FPageHeight = 11.5;
    settings.FRowCount = 33;
    TImageScore engine;
    ConfigureEngine(engine, settings);
    const std::string label = c.Value ? c.Value : "(missing)";
    EXPECT_EQ(engine.ColumnType(), c.Type) << label;
    EXPECT_EQ(engine.ColCount(), c.Cols) << label;
    EXPECT_EQ(engine.MarkThreshold(), 12);
    EXPECT_EQ(engine.RefMarkThreshold(), 55);
    EXPECT_EQ(engine.PageWidth(), 8.25);
    EXPECT_EQ(engine.PageHeight(), 11.5);
    EXPECT_EQ(engine.RowCount(), 33);
    // Both flags are fixed by ConfigureEngine whatever the settings hold.
    EXPECT_TRUE(engine.OrderBarcodes());
    EXPECT_FALSE(engine.DespeckleImages());
  }
}

// CRLF, LF and bare CR each end a line, and an inner empty line is kept. A final terminator adds
// no empty entry, and a null string gives an empty list. ErrorResult puts the name, then the
// marker "zzzz", then each line of the message.
TEST(PageResult, AnswerLinesAndErrorLines) {
  EXPECT_EQ(SplitLines(QStringLiteral("A\r\n\r\nx\r\n")), (QStringList{"A", "", "x"}));
  EXPECT_EQ(SplitLines(QStringLiteral("one\ntwo\rthree")), (QStringList{"one", "two", "three"}));
  EXPECT_EQ(SplitLines(QString()), QStringList());
  EXPECT_EQ(ErrorResult("/img/DONE/a.TIF", "Could not find top edge of paper.  Invalid scan."),
            (QStringList{"/img/DONE/a.TIF", "zzzz", "Could not find top edge of paper.  Invalid scan."}));
  EXPECT_EQ(ErrorResult("n", "first\r\nsecond"), (QStringList{"n", "zzzz", "first", "second"}));

  // A real page: display name, then one line per row with "x" for a row without its marks.
  TSheetSpec sheetSpec;
  sheetSpec.Rows = 60;
  // Row 7 loses its row marks, so its result line is "x".
  sheetSpec.Faults.MissingRowMarks = {{7, true, true}};
  TImageScrollBox holder;
  holder.SetSingleFrame(DrawPage(sheetSpec, ParseMarks("1:BD,2:ABCDEFGHIJKLMNO", sheetSpec)));
  TSettings settings;
  TImageScore engine;
  ConfigureEngine(engine, settings);
  engine.SetImage(&holder);
  const QStringList lines = PageResult("name", engine);
  // 61 lines are the name plus one line per each of the 60 rows. Row 3 has no marks and gives an
  // empty line.
  ASSERT_EQ(lines.size(), 61);
  EXPECT_EQ(lines[0], "name");
  EXPECT_EQ(lines[1], "BD");
  EXPECT_EQ(lines[2], "ABCDEFGHIJKLMNO");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[7], "x");
}

// The prompt uses "\n\r" while the thread error uses "\r\n", and both are compared byte for byte.
TEST(Texts, PromptAndThreadError) {
  EXPECT_EQ(LockedFilePromptText("Qx1.tif"),
            "Qx1.tif is locked by another application.\n\rClick \"Yes\" to skip this file and continue processing. "
            "We will retry processing this file after 3 minutes.\n\rClick \"No\" to stop processing all files. To "
            "restart processing, click the blue \"START\" button on the main screen.");
  EXPECT_EQ(ThreadErrorText("boom"), "Error in Scoring Thread.\r\nError Message: boom");
}

// The expected list shows the rules. Only tif, tiff and pdf extensions in any case are listed, and
// a bare "tif" or a.jpg are not. The size must be over 2000 bytes. Files 4 seconds old or 4
// seconds ahead are left out, but 6 seconds ahead is listed. Folders, including one named
// folder.tif, and files inside DONE are skipped. Names are sorted without regard to case, and a
// missing folder throws.
TEST(ListCandidates, MasksSizesTimesOrderAndTopLevelOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString d = dir.path() + "/";
  auto make = [&](const QString& aName, int aBytes, double aAge) {
    QFile f(d + aName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(aBytes, 'x'));
    f.close();
    SetFileTime(d + aName, aAge);
  };
  make("b.tif", 3000, -60);
  make("A.tif", 3000, -60);
  make("c.pdf", 3000, -60);
  make("SCAN.TIF", 3000, -60);
  make("scan.Tiff", 3000, -60);
  make("a.PDF", 3000, -60);
  make("a.jpg", 3000, -60);
  make("tif", 3000, -60);
  make("exactly2000.tif", 2000, -60);
  make("just2001.tif", 2001, -60);
  make("age4.tif", 3000, -4);
  make("future6.tif", 3000, 6);
  make("future4.tif", 3000, 4);
  QDir().mkpath(d + "DONE");
  QDir().mkpath(d + "folder.tif");
  make("DONE/done.tif", 3000, -60);

  const QStringList found = ListCandidates(d, QDateTime::currentDateTime());
  EXPECT_EQ(found, (QStringList{"a.PDF", "A.tif", "b.tif", "c.pdf", "future6.tif", "just2001.tif", "SCAN.TIF",
                                "scan.Tiff"}));
  EXPECT_THROW(ListCandidates(d + "missing/", QDateTime::currentDateTime()), std::runtime_error);
}

// Both files exist on a case-sensitive file system, yet only one name is listed.
TEST(ListCandidates, NamesEqualWithoutCaseCountOnce) {
  QTemporaryDir dir;
  const QString d = dir.path() + "/";
  for (const char* name : {"same.tif", "SAME.tif"}) {
    QFile f(d + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, 'x'));
    f.close();
    SetFileTime(d + name, -60);
  }
  EXPECT_EQ(ListCandidates(d, QDateTime::currentDateTime()).size(), 1);
}

// The number is zero-padded to three digits and only the first three are kept, so 1000 gives
// "100".
TEST(PageNames, ThreeDigitsCut) {
  EXPECT_EQ(PageFileName("batch", 1), "batch001.TIF");
  EXPECT_EQ(PageFileName("batch", 42), "batch042.TIF");
  EXPECT_EQ(PageFileName("batch", 999), "batch999.TIF");
  EXPECT_EQ(PageFileName("batch", 1000), "batch100.TIF");
}

// Both lists are sorted before comparing because their order is not tested. In this list, a
// derived name is discarded only when a file with its stem is present: batch001.TIF goes because
// batch.tif is there, and exam.TIF and exam001.TIF go because exam.pdf is there. Qx001.TIF has no
// Qx file and comes back as a source. Other names, such as notes.txt, are discarded.
TEST(Recovery, SourcesComeBackDerivedFilesGo) {
  const TRecoveryPlan plan = PlanRecovery({"batch.tif", "batch001.TIF", "batch002.TIF", "exam.pdf", "exam.TIF",
                                           "exam001.TIF", "scan.TIF", "Qx001.TIF", ".a.TIF.Xy12Zq", "notes.txt"});
  QStringList sources = plan.Sources, discards = plan.Discards;
  sources.sort();
  discards.sort();
  EXPECT_EQ(sources, (QStringList{"Qx001.TIF", "batch.tif", "exam.pdf", "scan.TIF"}));
  EXPECT_EQ(discards,
            (QStringList{".a.TIF.Xy12Zq", "batch001.TIF", "batch002.TIF", "exam.TIF", "exam001.TIF", "notes.txt"}));
}

// Copying over an existing file replaces its content. A copy into a missing folder throws and
// leaves both the source and the folder listing as they were.
TEST(FileMoves, CopyReplacesAndFailedCopyKeepsSource) {
  QTemporaryDir dir;
  const QString d = dir.path() + "/";
  QFile a(d + "a");
  ASSERT_TRUE(a.open(QIODevice::WriteOnly));
  a.write("new content");
  a.close();
  QFile b(d + "b");
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  b.write("old");
  b.close();
  CopyFileReplace(d + "a", d + "b");
  QFile check(d + "b");
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), "new content");
  EXPECT_THROW(CopyFileReplace(d + "a", d + "no/such/folder/b"), std::runtime_error);
  EXPECT_TRUE(QFile::exists(d + "a"));
  EXPECT_EQ(FilesIn(d), (QStringList{"a", "b"}));  // no temporary file left behind
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
