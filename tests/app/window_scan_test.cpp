// Scanning through the main window with its real parts offscreen: the SANE `test` backend in a
// private configuration, START in scan mode, each batch's page saved into the image folder and
// counted in "Pages scanned".
#include "ufrmMainEx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

#include "input_start.h"
#include "window_parts_app.h"
#include "window_test_dialogs.h"

using namespace SettingsValues;

namespace {

bool WaitFor(const std::function<bool()>& aDone, int aMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!aDone() && t.elapsed() < aMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return aDone();
}

QStringList Scans(const QString& aFolder) {
  return QDir(aFolder).entryList({"Qx*.tif"}, QDir::Files, QDir::Name);
}

TEST(WindowScanTest, StartScansOnePagePerBatchAndCountsIt) {
  QTemporaryDir dir;
  const QString app = dir.filePath("app"), images = dir.filePath("images"), book = dir.filePath("book.xlsx");
  ASSERT_TRUE(QDir().mkpath(app));
  ASSERT_TRUE(QDir().mkpath(images));
  QProcess py;
  py.start("/usr/bin/python3", {"-c", "import openpyxl,sys; openpyxl.Workbook().save(sys.argv[1])", book});
  ASSERT_TRUE(py.waitForFinished(30000));
  ASSERT_EQ(py.exitCode(), 0);
  {
    QFile ini(app + "/VAVIzivSettings.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[MAIN]\nOutput=Excel spreasheet\nImgPath=" + images +
               "\nInput=Noname frontend-tester\nScannerInf=" + HideScannerUI + "\n").toUtf8());
  }
  TTestDialogs dialogs;
  auto owned = std::make_unique<TAppWindowParts>(dialogs, app);
  TAppWindowParts* parts = owned.get();
  TfrmMainEx window(dialogs, std::move(owned), app);
  window.show();
  parts->OpenFile(book);

  // The Edit path (wizard closed at once) runs the input start: scan mode, one flatbed batch.
  QTimer::singleShot(0, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  window.btnEditClick();
  EXPECT_EQ(window.btnStart->text(), "Click here to  SCAN");
  EXPECT_TRUE(window.btnStart->isVisible());
  ASSERT_TRUE(WaitFor([&] { return window.scannedCounter->text() == "0001"; }))
      << window.scannedCounter->text().toStdString() << " " << dialogs.Calls.join("|").toStdString();
  EXPECT_EQ(Scans(images).size(), 1);

  // START in the Scanning state starts the next batch, once the first has ended. Being the
  // first START of the run, it shows the wizard first (closed at once), then PrepareOutput.
  ASSERT_TRUE(WaitFor([&] { return !parts->Scanner()->Enabled(); }));
  QTimer::singleShot(0, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  window.btnStartClick();
  EXPECT_FALSE(window.FirstTime());
  ASSERT_TRUE(WaitFor([&] { return window.scannedCounter->text() == "0002"; }));
  const QStringList scans = Scans(images);
  ASSERT_EQ(scans.size(), 2);
  EXPECT_LT(scans[0], scans[1]);
  EXPECT_EQ(window.ScanCount(), 2);

  // A later START goes straight to PrepareOutput (the output file is open): a third batch.
  ASSERT_TRUE(WaitFor([&] { return !parts->Scanner()->Enabled(); }));
  window.btnStartClick();
  ASSERT_TRUE(WaitFor([&] { return window.scannedCounter->text() == "0003"; }));
  EXPECT_EQ(Scans(images).size(), 3);
  EXPECT_TRUE(dialogs.Calls.isEmpty()) << dialogs.Calls.join("|").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A private SANE configuration with only the test backend (before the first sane_init).
  QTemporaryDir sane;
  QFile dll(sane.filePath("dll.conf"));
  if (dll.open(QIODevice::WriteOnly)) dll.write("test\n");
  dll.close();
  QFile test(sane.filePath("test.conf"));
  if (test.open(QIODevice::WriteOnly))
    test.write("number_of_devices 1\nmode Gray\ndepth 1\nresolution 50.0\ngeometry_max 300.0\n"
               "br_x 80.0\nbr_y 100.0\n");
  test.close();
  setenv("SANE_CONFIG_DIR", sane.path().toUtf8().constData(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
