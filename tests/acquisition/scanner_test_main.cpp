// Test entry point of the scanner tests: a private SANE configuration (backends given by the
// build: "test,pnm", or none for the no-device case), the log in a temporary folder, and a Qt
// application object for the event loop (widgets when the program tests the dialog).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#ifdef QUORVEX_TEST_WIDGETS
#include <QApplication>
using TTestApp = QApplication;
#else
#include <QCoreApplication>
using TTestApp = QCoreApplication;
#endif

#include "file_log.h"
#include "scanner_test_util.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir config;
  QTemporaryDir app;
  const QString backends = QStringLiteral(QUORVEX_TEST_SANE_BACKENDS);
  UseSaneConfig(config.path(), backends.split(',', Qt::SkipEmptyParts));
  InitFileLog(app.path().toStdString());
  qputenv("QUORVEX_TEST_APP_DIR", app.path().toUtf8());
  // Window tests always run offscreen, also when ctest lists them at build time.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TTestApp qapp(argc, argv);
  return RUN_ALL_TESTS();
}
