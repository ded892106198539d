// The main window with its real parts offscreen: the output connection on a real workbook, the
// scoring pipeline, the SANE scanner (no devices configured), the setup wizard. Only the
// dialogs that ask a person are replaced.
#include "ufrmMainEx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QStackedWidget>
#include <QTimer>

#include "frmWizard.h"
#include "output_connection.h"
#include "score_pipeline.h"
#include "score_thread.h"
#include "window_parts_app.h"

namespace {

class TTestDialogs : public IUserDialogs {
 public:
  TMsgResult MessageDlg(const QString& aText, TMsgKind, TMsgButtons) override {
    Calls << "MessageDlg:" + aText;
    return TMsgResult::mrOK;
  }
  void ShowError(const QString& aText) override { Calls << "ShowError:" + aText; }
  QString OpenFileDlg(const QString&, const QString& aFilter, int) override {
    Calls << "OpenFileDlg:" + aFilter;
    return OpenAnswer;
  }
  QString SaveFileDlg(const QString&, const QString&, const QString&) override {
    Calls << "SaveFileDlg";
    return {};
  }
  QString PickFolderDlg() override { return {}; }
  QStringList Calls;
  QString OpenAnswer;
};

// Closes the wizard with its close button as soon as it is up; records the page it showed.
void CloseWizardWhenShown(int* aPage) {
  QTimer::singleShot(0, [aPage] {
    auto* wizard = qobject_cast<TformWizard*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr);
    *aPage = wizard->findChild<QStackedWidget*>()->currentIndex();
    wizard->close();
  });
}

class WindowPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(FDir.path()).mkpath("app"));
    ASSERT_TRUE(QDir(FDir.path()).mkpath("images"));
    FApp = FDir.filePath("app");
    FImages = FDir.filePath("images");
    FBook = FDir.filePath("results.xlsx");
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import openpyxl,sys; openpyxl.Workbook().save(sys.argv[1])", FBook});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    QFile ini(FApp + "/VAVIzivSettings.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[MAIN]\nOutput=Excel spreasheet\nImgPath=" + FImages + "\nInput=Just read the folder\n"
               "ColCount=44\nRowCount=30\n").toUtf8());
  }
  QString ReadIni() {
    QFile f(FApp + "/VAVIzivSettings.ini");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir FDir;
  QString FApp, FImages, FBook;
  TTestDialogs FDialogs;
};

TEST_F(WindowPartsTest, StartPathThroughTheRealParts) {
  {
    auto owned = std::make_unique<TAppWindowParts>(FDialogs, FApp);
    TAppWindowParts* parts = owned.get();
    TfrmMainEx window(FDialogs, std::move(owned), FApp);
    window.show();
    EXPECT_TRUE(parts->Pipeline()->Thread().Paused());

    // First START: the wizard on its Output page, closed without a choice; PrepareOutput
    // then refuses, and the START area stays as it was.
    int page = -1;
    CloseWizardWhenShown(&page);
    window.btnStartClick();
    EXPECT_EQ(page, 0);
    EXPECT_FALSE(window.FirstTime());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(FDialogs.Calls.join("\n").toStdString(), "MessageDlg:Excel file must be open before scanning can start.");
    EXPECT_TRUE(window.btnStart->isVisible());

    // Second START: the file dialog for a workbook (by the Output setting), then the
    // workbook is opened and prepared, and the input start watches the folder.
    FDialogs.Calls.clear();
    FDialogs.OpenAnswer = FBook;
    window.btnStartClick();
    ASSERT_EQ(FDialogs.Calls.size(), 1) << FDialogs.Calls.join("\n").toStdString();
    EXPECT_TRUE(FDialogs.Calls[0].startsWith("OpenFileDlg:Excel Files (*.xls)"));
    EXPECT_EQ(parts->CurFile(), FBook);
    EXPECT_FALSE(window.btnStart->isVisible());
    EXPECT_TRUE(window.lblNote->isVisible());
    EXPECT_FALSE(parts->Pipeline()->Thread().Paused());
    EXPECT_EQ(parts->Pipeline()->Thread().ScoreDir(), FImages + "/");

    // Edit: the scoring thread pauses, the wizard opens on the image directory page, and
    // after it closes the input start runs again (the output file is open).
    CloseWizardWhenShown(&page);
    window.btnEditClick();
    EXPECT_EQ(page, 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(parts->Pipeline()->Thread().Paused());
    EXPECT_TRUE(window.lblNote->isVisible());
  }
  // Shutdown: the exit writes and the recent list.
  const QString ini = ReadIni();
  EXPECT_TRUE(ini.startsWith("[MAIN]\nOutput=Excel spreasheet\nImgPath=" + FImages +
                             "\nInput=Just read the folder\nColCount=44\nRowCount=30\nPageWidth=8.5\nPageHeight=11\n"))
      << ini.toStdString();
  EXPECT_TRUE(ini.contains("[2RIR]\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("=" + FBook + "\n")) << ini.toStdString();
}

TEST_F(WindowPartsTest, ScannerInputWithoutDevicesShowsScanMode) {
  QFile ini(FApp + "/VAVIzivSettings.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ini.write(("[MAIN]\nOutput=Excel spreasheet\nImgPath=" + FImages + "\nInput=No Such Scanner\n").toUtf8());
  ini.close();
  auto owned = std::make_unique<TAppWindowParts>(FDialogs, FApp);
  TAppWindowParts* parts = owned.get();
  TfrmMainEx window(FDialogs, std::move(owned), FApp);
  window.show();
  parts->OpenFile(FBook);
  // Edit with an output file open: the input start after the wizard puts START into scan mode;
  // the missing scanner is silent, the folder is still watched.
  int page = -1;
  CloseWizardWhenShown(&page);
  window.btnEditClick();
  EXPECT_TRUE(window.btnStart->isVisible());
  EXPECT_EQ(window.btnStart->text(), "Click here to  SCAN");
  EXPECT_FALSE(window.lblNote->isVisible());
  EXPECT_FALSE(parts->Pipeline()->Thread().Paused());
  EXPECT_TRUE(FDialogs.Calls.isEmpty()) << FDialogs.Calls.join("\n").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // No scanner here: an empty private SANE configuration.
  QTemporaryDir sane;
  QFile dll(sane.filePath("dll.conf"));
  if (dll.open(QIODevice::WriteOnly)) dll.close();
  qputenv("SANE_CONFIG_DIR", sane.path().toUtf8());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
