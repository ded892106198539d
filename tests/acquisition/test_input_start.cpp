// The input start's modes, the "ScannerInf" table and the names of scanned-page files.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <memory>

#include "image_component.h"
#include "input_start.h"
#include "scanner.h"
#include "scanner_test_util.h"

using namespace SettingsValues;

namespace {

// The product name that both devices of the `test` backend report. Scanner mode matches "Input"
// against this exact text.
const QString kTester = QStringLiteral("Noname frontend-tester");

// Each test gets a fresh temporary image folder, a host that records calls, dialogs that answer OK
// and a loaded scanner library. It also gets a TInputStart whose BatchEnded signals are counted in
// FEnds.
class InputStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ResumeScoreThread is expected to receive this path with a trailing slash added.
    FHost.FSettings.FImgPath = FTmp.path();
    // The component is built over the scanner only after its library loads. A failed load ends the
    // test here.
    ASSERT_TRUE(FScanner.LoadLibrary());
    FInput = std::make_unique<TInputStart>(FHost, FScanner, &FDialogs);
    // The scanner-mode test waits on this count to know that the batch begun by StartInput has
    // finished.
    QObject::connect(FInput.get(), &TInputStart::BatchEnded, [this](const TBatchEnd&) { ++FEnds; });
  }
  void TearDown() override {
    // Let a batch begun by a test end before the component goes.
    if (FScanner.Enabled()) WaitFor([&] { return !FScanner.Enabled(); });
  }

  QTemporaryDir FTmp;
  TRecordingHost FHost;
  TRecordingDialogs FDialogs;
  TSaneScanner FScanner;
  // Declared after FScanner, FHost and FDialogs, so it is destroyed before any of them.
  std::unique_ptr<TInputStart> FInput;
  int FEnds = 0;
};

// In folder mode the exact calls expected are hide START, show the note and resume scoring at the
// folder. The scanner is never enabled or loaded, and no source is selected.
TEST_F(InputStartTest, FolderModeShowsTheNoteAndResumesScoringWithoutScanning) {
  FHost.Set("Input", "Just read the folder");
  FHost.Set("ScannerInf", ShowScannerUI);
  FInput->StartInput();
  // The note holds CR LF in the middle and at the end. The comparison is exact, so any change of
  // wording or line breaks fails here.
  EXPECT_EQ(FHost.Calls, QStringList({"HideStartButton",
                                      "ShowNote:Scan .pdf or .tif images (200 dpi, black/white) into the image "
                                      "directory using your scanner\r\n or scanner software.\r\n",
                                      "ResumeScoreThread:" + FTmp.path() + "/"}));
  EXPECT_FALSE(FScanner.Enabled());
  EXPECT_FALSE(FScanner.Loaded());
  EXPECT_EQ(FScanner.SelectedSourceIndex(), -1);
}

// The same component is started once per case. The scanner controls appear whatever "Input" holds,
// and the scanner is enabled only when "Input" equals a device's product name.
TEST_F(InputStartTest, ScannerModeControlsWithOrWithoutAMatchingDevice) {
  struct TCase {
    const char* Input;
    bool Present;  // "Input" names a device
  };
  // A trailing space, a different case or the folder text with a trailing space all mean "no
  // device". None of them counts as folder mode.
  const TCase cases[] = {
      {"", false},
      {"Noname frontend-tester ", false},  // exact text only
      {"noname frontend-tester", false},
      {"Just read the folder ", false},
      {"Noname frontend-tester", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    FHost.Calls.clear();
    // The previous case's ResumeScoreThread left Paused false. Without this reset the expected
    // resume call would not be made.
    FHost.Paused = true;
    FHost.Set("Input", c.Input);
    FHost.Set("ScannerInf", HideScannerUI);
    FInput->StartInput();
    // The caption has two spaces before SCAN and is compared exactly.
    EXPECT_EQ(FHost.Calls,
              QStringList({"HideNote", "ShowStartButton:Click here to  SCAN", "ResumeScoreThread:" + FTmp.path() + "/"}));
    EXPECT_EQ(FScanner.Enabled(), c.Present);
    if (c.Present) {
      // Of two devices with this product name the first in enumeration order is taken.
      int first = -1;
      // The loop stops at the first matching index. That is the one expected to be selected when
      // two devices share the name.
      for (int i = 0; i < FScanner.SourceCount() && first < 0; ++i)
        if (FScanner.Source(i).ProductName() == kTester) first = i;
      EXPECT_EQ(FScanner.SelectedSourceIndex(), first);
      EXPECT_EQ(FScanner.SelectedSource()->Name, "test:0");
      // HideScannerUI sets ShowUI false on the selected source.
      EXPECT_FALSE(FScanner.SelectedSource()->ShowUI);
      // The batch must end before the next case, so that it starts with the scanner disabled.
      ASSERT_TRUE(WaitFor([&] { return FEnds == 1; }));
    }
  }
  // No "Input" key at all: scanner mode, nothing scanned.
  FHost.FSettings.iniList.clear();
  FHost.Calls.clear();
  FInput->StartInput();
  // Paused was left false by the last case's resume, so the comparison covers the first two calls
  // only.
  EXPECT_EQ(FHost.Calls.mid(0, 2), QStringList({"HideNote", "ShowStartButton:Click here to  SCAN"}));
  EXPECT_FALSE(FScanner.Enabled());
}

// Resuming needs both a paused thread and a non-empty image folder. Each half is checked with the
// other condition met.
TEST_F(InputStartTest, ScoringThreadIsResumedOnlyWhenPausedAndTheFolderIsSet) {
  FHost.Set("Input", "Just read the folder");
  FHost.Paused = false;
  FInput->StartInput();
  EXPECT_FALSE(FHost.Calls.join("|").contains("ResumeScoreThread"));

  FHost.Calls.clear();
  FHost.Paused = true;
  FHost.FSettings.FImgPath.clear();
  FInput->StartInput();
  EXPECT_FALSE(FHost.Calls.join("|").contains("ResumeScoreThread"));
}

// Only the four exact texts are recognised. An ASCII apostrophe, a lowercase first letter or an
// empty text give SetsShowUI false and AutoFeed false. ShowUI is compared only where SetsShowUI is
// true.
TEST(ScannerInf, TheFourTextsAndEverythingElse) {
  struct TCase {
    QString Text;
    bool SetsShowUI, ShowUI, AutoFeed;
  };
  const TCase cases[] = {
      {QString::fromUtf8("Show scanner manufacturer\xE2\x80\x99s user interface"), true, true, false},
      {QString::fromUtf8("Hide scanner manufacturer\xE2\x80\x99s user interface"), true, false, false},
      {QString::fromUtf8("Show scanner manufacturer\xE2\x80\x99s user interface and use Automatic Document Feeder"),
       true, true, true},
      {QString::fromUtf8("Hide scanner manufacturer\xE2\x80\x99s user interface and use Automatic Document Feeder"),
       true, false, true},
      {"Hide scanner manufacturer's user interface and use Automatic Document Feeder", false, true, false},
      {QString::fromUtf8("hide scanner manufacturer\xE2\x80\x99s user interface"), false, true, false},
      {"", false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    const TScannerInterface inf = ParseScannerInf(c.Text);
    EXPECT_EQ(inf.SetsShowUI, c.SetsShowUI);
    if (inf.SetsShowUI) {
      EXPECT_EQ(inf.ShowUI, c.ShowUI);
    }
    EXPECT_EQ(inf.AutoFeed, c.AutoFeed);
  }
}

// The expected name is the folder, "/Qx", then year, month, day, hour, minute, second and
// millisecond, zero-padded to 4+2+2+2+2+2+3 = 17 digits, then ".tif".
TEST(ScanFileName, SeventeenZeroPaddedDigits) {
  EXPECT_EQ(ScanFileName("/srv/Sheets", {2024, 1, 31, 14, 25, 30, 123}), "/srv/Sheets/Qx20240131142530123.tif");
  // Minute 4 becomes 04 and millisecond 7 becomes 007.
  EXPECT_EQ(ScanFileName("img", {2026, 12, 6, 0, 4, 5, 7}), "img/Qx20261206000405007.tif");
  // A five-digit year is expected cut to its first four digits, so the count stays seventeen.
  EXPECT_EQ(ScanFileName("img", {12345, 1, 1, 0, 0, 0, 0}), "img/Qx12340101000000000.tif");
}

// Pages saved within one millisecond get distinct names in the order they came.
TEST_F(InputStartTest, PagesWithinOneMillisecondGetDistinctNamesInTransferOrder) {
  // A clock that stands still for three readings at a time.
  int readings = 0;
  auto clock = [&readings] {
    // Integer division: readings 0, 1 and 2 give ms 0, readings 3, 4 and 5 give ms 1, and so on.
    const int ms = readings++ / 3;
    return TLocalTime{2024, 1, 31, 14, 25, 30, ms};
  };
  // A file of the first name already lies there (another program's, or an earlier run's).
  QFile old(FTmp.path() + "/Qx20240131142530000.tif");
  // The file for ms 0 exists before any page is saved. The expected names start at 001, and this
  // file must keep its content.
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("someone else's");
  old.close();

  // A second component over the same host and scanner, with the stand-still clock. FInput from
  // SetUp plays no part here.
  TInputStart input(FHost, FScanner, &FDialogs, clock);
  QStringList names;
  for (int i = 0; i < 3; ++i) {
    TDibGraphic page = TDibGraphic::CreateBlackWhite(1700, 2200);
    page.FillRect(100, 200, 100, 200 + i, true);
    // Starts true; a successful save is expected to leave it false.
    bool cancel = true;
    input.SaveAcquiredPage(FScanner, i, page, cancel);
    EXPECT_FALSE(cancel);
    names << input.LastSavedFile();
  }
  EXPECT_EQ(names, QStringList({FTmp.path() + "/Qx20240131142530001.tif", FTmp.path() + "/Qx20240131142530002.tif",
                                FTmp.path() + "/Qx20240131142530003.tif"}));
  QFile kept(old.fileName());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "someone else's");
  EXPECT_EQ(FHost.ScanCount, 3);
  // UpdateStatus follows each count, so it records 1, 2, 3.
  EXPECT_EQ(FHost.ShownCounts, std::vector<int>({1, 2, 3}));
  EXPECT_TRUE(FDialogs.Messages.empty());
}

// Sorting and removing duplicates leaves the list unchanged only if all twenty names are distinct
// and already ascending.
TEST_F(InputStartTest, PagesSavedBackToBackWithTheRealClockNeverShareAName) {
  QStringList names;
  for (int i = 0; i < 20; ++i) {
    TDibGraphic page = TDibGraphic::CreateBlackWhite(200, 260);
    bool cancel = false;
    FInput->SaveAcquiredPage(FScanner, i, page, cancel);
    names << FInput->LastSavedFile();
  }
  QStringList sorted = names;
  sorted.sort();
  sorted.removeDuplicates();
  EXPECT_EQ(sorted, names);  // distinct, and name order is transfer order
  // Twenty files on disk means no save replaced an earlier one.
  EXPECT_EQ(FilesIn(FTmp.path(), "Qx*.tif").size(), 20);
  const QRegularExpression form(QStringLiteral("/Qx\\d{17}\\.tif$"));
  for (const QString& n : names) EXPECT_TRUE(form.match(n).hasMatch()) << n.toStdString();
}

}  // namespace
