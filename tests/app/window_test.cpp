// The main window offscreen: counters, the summary toggle, the START area and START's
// decisions, the Edit path, the shutdown order, program start.
#include "ufrmMainEx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QtTest/QTest>

#include <stdexcept>

#include "profile_file.h"
#include "program_start.h"
#include "window_test_dialogs.h"

namespace {

// Records what the window asks of its parts, in order.
class TRecordingParts : public IWindowParts {
 public:
  // Keeps only a reference to the fixture's log, so the list must outlive this object; the window
  // takes ownership of the parts through the unique_ptr it is handed, while the fixture keeps a
  // raw pointer.
  explicit TRecordingParts(QStringList& aLog) : FLog(aLog) {}
  void CreateScoreThread() override { FLog << "CreateScoreThread"; }
  void CreateOutput() override { FLog << "CreateOutput"; }
  void CreateScanner() override { FLog << "CreateScanner"; }
  void LoadRecentFiles() override { FLog << "LoadRecentFiles"; }
  // Logs the Output value seen at load time, so a test can tell which contents of the settings
  // file the window read and when it read them.
  void SettingsLoaded(const TSettings& aSettings) override {
    FLog << "SettingsLoaded:" + aSettings.Value("Output");
  }
  // Records whether the window was visible when the wizard started. WizardWrites runs before the
  // failure throw, so a test can put a settings file in place for the window to reload afterwards.
  void RunWizard(bool aFromEdit) override {
    FLog << QStringLiteral("RunWizard:%1:visible=%2").arg(aFromEdit).arg(Window && Window->isVisible());
    if (WizardWrites) WizardWrites();
    if (WizardFails) throw std::runtime_error("wizard failed");
  }
  QString CurFile() const override { return FCurFile; }
  // An empty ChosenFile acts as a cancelled dialog: the test expects START to stop after this call
  // without OpenFile.
  QString ChooseOutputFileName(const QString& aOutput) override {
    FLog << "Choose:" + aOutput;
    return ChosenFile;
  }
  void OpenFile(const QString& aFileName) override {
    FLog << "OpenFile:" + aFileName;
    FCurFile = aFileName;
  }
  // Throws the same text the window is expected to pass to ShowError, until OpenFile has stored a
  // file name in FCurFile.
  void PrepareOutput() override {
    FLog << "PrepareOutput";
    if (FCurFile.isEmpty()) throw std::runtime_error("Excel file must be open before scanning can start.");
  }
  void PauseScoreThread() override { FLog << "PauseScoreThread"; }
  void StartInput() override { FLog << "StartInput"; }
  void StopScoreThread() override { FLog << "StopScoreThread"; }
  void ReleaseInputValList() override { FLog << "ReleaseInputValList"; }
  // Writes only when SettingsFile is set. It opens a real profile file and hands it to the
  // window's save callback, so the shutdown tests can read the bytes that were actually written.
  void CloseOutput(const std::function<void(TProfileFile&)>& aSaveSettings) override {
    FLog << "CloseOutput";
    if (SettingsFile.isEmpty()) return;
    TProfileFile ini(SettingsFile);
    aSaveSettings(ini);
  }

  QString FCurFile;
  QString ChosenFile;
  QString SettingsFile;
  bool WizardFails = false;
  std::function<void()> WizardWrites;
  // Assigned after the window exists, so it is null during the constructor's calls; RunWizard then
  // reports visible=0.
  TfrmMainEx* Window = nullptr;

 private:
  QStringList& FLog;
};

class WindowTest : public ::testing::Test {
 protected:
  // The parts are built first so the fixture can keep a raw pointer before ownership moves into
  // the window. The settings file sits in the temporary folder that is passed as the window's
  // directory.
  void SetUp() override {
    auto parts = std::make_unique<TRecordingParts>(FLog);
    FParts = parts.get();
    FParts->SettingsFile = FDir.filePath("VAVIzivSettings.ini");
    FWindow = std::make_unique<TfrmMainEx>(FDialogs, std::move(parts), FDir.path());
    FParts->Window = FWindow.get();
  }
  // This is an ASSERT inside a void helper, so a failed open ends only this helper; the test goes
  // on.
  void WriteSettings(const QByteArray& aText) {
    QFile f(FDir.filePath("VAVIzivSettings.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(aText);
  }
  QTemporaryDir FDir;
  QStringList FLog;
  TTestDialogs FDialogs;
  TRecordingParts* FParts = nullptr;
  std::unique_ptr<TfrmMainEx> FWindow;
};

// Construction creates the three parts in this order, and settings are loaded only on show. The
// file written after construction is therefore the one that is read. Keys missing from the file
// leave their %Name% placeholders in the summary.
TEST_F(WindowTest, CreationAndShow) {
  EXPECT_EQ(FLog, QStringList({"CreateScoreThread", "CreateOutput", "CreateScanner"}));
  EXPECT_EQ(FWindow->windowTitle(), "Quorvex OMR");
  EXPECT_TRUE(FWindow->FirstTime());
  EXPECT_FALSE(FWindow->windowFlags() & Qt::WindowMaximizeButtonHint);
  WriteSettings("[MAIN]\nOutput=Excel spreasheet\nRowCount=30\n");
  FLog.clear();
  FWindow->show();
  EXPECT_EQ(FLog, QStringList({"LoadRecentFiles", "SettingsLoaded:Excel spreasheet"}));
  EXPECT_EQ(FWindow->size(), QSize(500, 487));
  EXPECT_EQ(FWindow->settingsLog->toPlainText(),
            "Output: Excel spreasheet\nImage directory: %ImgPath%\nInput: %Input%\n"
            "Scanner Interface: %ScannerInf%\nColumn Format: %ColCount%\nRow Count: 30\n"
            "OMR sensitivity - Registration Marks: %RMThreshold%\nOMR sensitivity - User  Marks: %AMThreshold%");
  EXPECT_EQ(FWindow->Settings().FRowCount, 30);
  // Accepts either START holding focus or no focused window at all.
  EXPECT_TRUE(FWindow->btnStart->hasFocus() || !QApplication::focusWindow());
  // Every band at its height, the fixed sizes of the controls.
  EXPECT_EQ(FWindow->Panel8->height(), 24);
  EXPECT_EQ(FWindow->Panel7->height(), 99);
  EXPECT_EQ(FWindow->Panel6->height(), 105);
  EXPECT_EQ(FWindow->Panel5->height(), 105);
  EXPECT_EQ(FWindow->Panel1->height(), 22);
  EXPECT_EQ(FWindow->settingsLog->height(), 122);
  EXPECT_EQ(FWindow->btnStart->size(), QSize(169, 72));
  EXPECT_EQ(FWindow->pnlReset->size(), QSize(69, 83));
  EXPECT_EQ(FWindow->Panel3->geometry(), QRect(20, 10, 122, 83));
  EXPECT_EQ(FWindow->Panel2->geometry(), QRect(147, 10, 122, 83));
  EXPECT_EQ(FWindow->Panel4->geometry(), QRect(274, 10, 122, 83));
  EXPECT_EQ(FWindow->btnAbout->geometry().right(), 499);
  EXPECT_EQ(FWindow->btnAbout->toolTip(), "About");
  EXPECT_EQ(FWindow->Label6->text(), "Welcome to the Quorvex OMR Utility.");
  EXPECT_EQ(FWindow->Label6->font().family(), "Segoe UI");
  EXPECT_EQ(FWindow->Label6->font().pixelSize(), 20);
  EXPECT_EQ(FWindow->Label12->text(), "Reset counters");
  EXPECT_EQ(FWindow->btnEdit->text(), "Edit");
  EXPECT_TRUE(FWindow->settingsLog->isReadOnly());
}

// Counters show at least four digits, zero-padded: a scan count of 1 gives "0001". A longer number
// such as 12345 is shown whole.
TEST_F(WindowTest, CountersAndReset) {
  FWindow->show();
  FWindow->IncrementScanCount();
  FWindow->SetScoreCount(7);
  FWindow->SetWriteCount(12345);
  FWindow->UpdateStatus();
  EXPECT_EQ(FWindow->scannedCounter->text(), "0001");
  EXPECT_EQ(FWindow->readCounter->text(), "0007");
  EXPECT_EQ(FWindow->writtenCounter->text(), "12345");

  // A click on the label inside the panel resets the displays only.
  QTest::mouseClick(FWindow->Label12, Qt::LeftButton);
  // Only the displays are cleared. ScoreCount is still 7, so the next update shows the running
  // total 8.
  EXPECT_EQ(FWindow->scannedCounter->text(), "0000");
  EXPECT_EQ(FWindow->readCounter->text(), "0000");
  EXPECT_EQ(FWindow->writtenCounter->text(), "0000");
  EXPECT_EQ(FWindow->ScoreCount(), 7);
  FWindow->SetScoreCount(8);
  FWindow->UpdateStatus();
  EXPECT_EQ(FWindow->readCounter->text(), "0008");  // the running total, not 1
  // WriteCount was never touched, so the update brings back 12345.
  EXPECT_EQ(FWindow->writtenCounter->text(), "12345");

  // The scoring side asks from its own thread; the labels change on the main thread.
  FWindow->pnlResetClick();
  // RequestUpdateStatus is called from another thread and is expected not to touch the labels
  // there: after the worker has joined the label still reads 0000. It reads 0008 only once
  // processEvents delivers the queued update.
  QThread* worker = QThread::create([&] { FWindow->RequestUpdateStatus(); });
  worker->start();
  worker->wait();
  delete worker;
  EXPECT_EQ(FWindow->readCounter->text(), "0000");
  QCoreApplication::processEvents();
  EXPECT_EQ(FWindow->readCounter->text(), "0008");
}

// Hiding the summary removes exactly the settingsLog height, 122, from the window height. Showing
// it again restores the full height; the button image index flips 1, then 0, then 1.
TEST_F(WindowTest, SummaryToggleShrinksAndGrowsTheWindow) {
  FWindow->show();
  const int full = FWindow->height();
  EXPECT_EQ(FWindow->btnHideImageIndex(), 1);
  QTest::mouseClick(FWindow->btnHide, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(FWindow->settingsLog->isVisible());
  EXPECT_EQ(FWindow->height(), full - 122);
  EXPECT_EQ(FWindow->btnHideImageIndex(), 0);
  QTest::mouseClick(FWindow->btnHide, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(FWindow->settingsLog->isVisible());
  EXPECT_EQ(FWindow->height(), full);
  EXPECT_EQ(FWindow->btnHideImageIndex(), 1);
}

// The three states switch which control holds the START area: Watching shows only the note, while
// Scanning and Stopped show only the button with different text.
TEST_F(WindowTest, StartAreaStates) {
  FWindow->show();
  EXPECT_TRUE(FWindow->btnStart->isVisible());
  EXPECT_EQ(FWindow->btnStart->text(), "Click here to START");
  EXPECT_FALSE(FWindow->lblNote->isVisible());

  FWindow->ShowWatching();
  EXPECT_FALSE(FWindow->btnStart->isVisible());
  EXPECT_TRUE(FWindow->lblNote->isVisible());
  EXPECT_EQ(FWindow->lblNote->text(),
            "Scan .pdf or .tif images (200 dpi, black/white) into the image directory using your scanner\r\n"
            " or scanner software.\r\n");

  FWindow->ShowScanning();
  EXPECT_TRUE(FWindow->btnStart->isVisible());
  EXPECT_FALSE(FWindow->lblNote->isVisible());
  EXPECT_EQ(FWindow->btnStart->text(), "Click here to  SCAN");

  FWindow->ShowStopped();
  EXPECT_TRUE(FWindow->btnStart->isVisible());
  EXPECT_FALSE(FWindow->lblNote->isVisible());
  EXPECT_EQ(FWindow->btnStart->text(), "Click here to START");
}

// On the first START (FirstTime true) the wizard runs with aFromEdit 0 while the window is hidden.
// Showing the window again reloads recent files and settings, then PrepareOutput runs. Its
// exception becomes exactly one error box.
TEST_F(WindowTest, FirstStartRunsTheWizardThenPrepareOutput) {
  FWindow->show();
  FParts->WizardWrites = [&] { WriteSettings("[MAIN]\nOutput=Excel spreasheet\n"); };
  FLog.clear();
  QTest::mouseClick(FWindow->btnStart, Qt::LeftButton);
  // Hidden while the wizard runs, shown again (reloading the settings), then PrepareOutput,
  // which refuses: no output file was chosen.
  EXPECT_EQ(FLog, QStringList({"RunWizard:0:visible=0", "LoadRecentFiles", "SettingsLoaded:Excel spreasheet",
                               "PrepareOutput"}));
  EXPECT_FALSE(FWindow->FirstTime());
  EXPECT_TRUE(FWindow->isVisible());
  EXPECT_EQ(FDialogs.Calls, QStringList({"ShowError:Excel file must be open before scanning can start."}));

  // The next START asks for the file by the Output setting; a cancelled dialog ends there.
  FLog.clear();
  // No file is open now, so START asks for a name based on the Output value; the empty answer ends
  // the click there.
  FWindow->btnStartClick();
  EXPECT_EQ(FLog, QStringList({"Choose:Excel spreasheet"}));

  FLog.clear();
  // A chosen name goes to OpenFile, which sets FCurFile, so PrepareOutput no longer throws.
  FParts->ChosenFile = "/tmp/out.xlsx";
  FWindow->btnStartClick();
  EXPECT_EQ(FLog, QStringList({"Choose:Excel spreasheet", "OpenFile:/tmp/out.xlsx", "PrepareOutput"}));

  // With an output file open, START skips the file choice.
  FLog.clear();
  FWindow->btnStartClick();
  EXPECT_EQ(FLog, QStringList({"PrepareOutput"}));
}

// The wizard's exception is shown as an error box, yet FirstTime is still cleared and the window
// is shown again.
TEST_F(WindowTest, FailedWizardStillEndsTheFirstTime) {
  FWindow->show();
  FParts->WizardFails = true;
  FWindow->btnStartClick();
  EXPECT_FALSE(FWindow->FirstTime());
  EXPECT_TRUE(FWindow->isVisible());
  EXPECT_EQ(FDialogs.Calls, QStringList({"ShowError:wizard failed"}));
}

// Edit pauses the score thread before running the wizard with aFromEdit 1. No settings file
// exists, so the reload logs an empty Output.
TEST_F(WindowTest, EditPath) {
  FWindow->show();
  FLog.clear();
  QTest::mouseClick(FWindow->btnEdit, Qt::LeftButton);
  EXPECT_EQ(FLog, QStringList({"PauseScoreThread", "RunWizard:1:visible=0", "LoadRecentFiles", "SettingsLoaded:"}));
  EXPECT_TRUE(FWindow->FirstTime());  // Edit does not count as the first START

  // With an output file already open, the Edit path ends by calling StartInput.
  FParts->FCurFile = "/tmp/out.xlsx";
  FLog.clear();
  FWindow->btnEditClick();
  EXPECT_EQ(FLog.last(), "StartInput");
}

// Destroying the window runs stop, release, then close, in that order. The save callback fills the
// empty ColCount with 15 in place, keeps ImgPath, and appends PageWidth 8.5, PageHeight 11 and
// RowCount 60, which are the untouched defaults.
TEST(WindowShutdown, StepsInOrderAndSettingsWritten) {
  QTemporaryDir dir;
  QStringList log;
  TTestDialogs dialogs;
  {
    QFile f(dir.filePath("VAVIzivSettings.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[MAIN]\nColCount=\nImgPath=/data/in\n");
  }
  {
    auto parts = std::make_unique<TRecordingParts>(log);
    parts->SettingsFile = dir.filePath("VAVIzivSettings.ini");
    TfrmMainEx window(dialogs, std::move(parts), dir.path());
    window.show();
    log.clear();
  }
  EXPECT_EQ(log, QStringList({"StopScoreThread", "ReleaseInputValList", "CloseOutput"}));
  QFile f(dir.filePath("VAVIzivSettings.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("[MAIN]\nColCount=15\nImgPath=/data/in\nPageWidth=8.5\nPageHeight=11\nRowCount=60\n"));
}

// A settings "file" that cannot be read or written: defaults at start, the error box at exit.
TEST(WindowShutdown, UnwritableSettingsFileIsReported) {
  // A folder sits where the settings file should be. Loading falls back to RowCount 60 without any
  // message; the write error shows only when the window is destroyed.
  QTemporaryDir dir;
  const QString ini = dir.filePath("VAVIzivSettings.ini");
  ASSERT_TRUE(QDir().mkdir(ini));
  QStringList log;
  TTestDialogs dialogs;
  {
    auto parts = std::make_unique<TRecordingParts>(log);
    parts->SettingsFile = ini;
    TfrmMainEx window(dialogs, std::move(parts), dir.path());
    window.show();
    EXPECT_EQ(window.Settings().FRowCount, 60);
    EXPECT_TRUE(dialogs.Calls.isEmpty());
  }
  EXPECT_EQ(dialogs.Calls, QStringList({"ShowError:Unable to write to " + ini}));
}

// All three cases fit 8 × dpi / 96: 144 gives 12, 120 gives 10, 96 gives 8.
TEST_F(WindowTest, DpiChangeSetsTheSummaryFont) {
  FWindow->show();
  FWindow->DpiChanged(144);
  EXPECT_EQ(FWindow->settingsLog->font().pointSize(), 12);
  FWindow->DpiChanged(120);
  EXPECT_EQ(FWindow->settingsLog->font().pointSize(), 10);
  FWindow->DpiChanged(96);
  EXPECT_EQ(FWindow->settingsLog->font().pointSize(), 8);
}

// Text is padded on the left with the fill character up to width. Longer text is cut to its first
// width characters, so "1000" at width 3 gives "100", and width 0 gives an empty string.
TEST(PadNumberTest, PadsAndCuts) {
  struct Case { QChar fill; int width; const char* text; const char* expected; };
  const Case cases[] = {{'0', 3, "7", "007"},   {'0', 3, "1000", "100"}, {'0', 4, "2024", "2024"},
                        {'0', 2, "", "00"},      {'*', 5, "ab", "***ab"},  {'0', 0, "12", ""},
                        {'0', 3, "12", "012"}};
  for (const Case& c : cases) EXPECT_EQ(PadNumber(c.fill, c.width, c.text), c.expected) << c.text;
}

// A missing style resource raises one error box and leaves the stylesheet as it was. The default
// resource loads, adds no second error, and carries the START button rule. The old stylesheet is
// put back afterwards so later tests keep the default look.
TEST(ProgramStartTest, VisualStyleAndFonts) {
  auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  TTestDialogs dialogs;
  const QString before = app.styleSheet();
  EXPECT_FALSE(SelectVisualStyle(app, dialogs, ":/styles/Missing.qss"));
  ASSERT_EQ(dialogs.Calls.size(), 1);
  EXPECT_TRUE(dialogs.Calls[0].startsWith("ShowError:Cannot load the visual style \"Tablet Light\""));
  EXPECT_EQ(app.styleSheet(), before);  // the default look stays
  EXPECT_TRUE(SelectVisualStyle(app, dialogs));
  EXPECT_TRUE(app.styleSheet().contains("QPushButton#btnStart"));
  EXPECT_EQ(dialogs.Calls.size(), 1);
  app.setStyleSheet(before);

  // After this call, the window font's family maps to a registered substitute, and the application
  // font is set to that family at 11 pixels.
  InstallFontSubstitutes();
  EXPECT_EQ(QFont::substitute("Segoe UI").toLower(), "open sans");
  EXPECT_EQ(QApplication::font().family(), "Segoe UI");
  EXPECT_EQ(QApplication::font().pixelSize(), 11);
}

}  // namespace

int main(int argc, char** argv) {
  // The platform variable must be set before QApplication is built, because the platform is chosen
  // at construction; a value that is already set is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
