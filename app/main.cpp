// Quorvex OMR: program start.
#include <QApplication>
#include <QIcon>

#include <memory>

#include "file_log.h"
#include "program_start.h"
#include "qt_user_dialogs.h"
#include "ufrmMainEx.h"
#include "window_parts_app.h"

int main(int argc, char* argv[]) {
  // The log exists before anything else and outlives the window.
  const std::string appPath = AppPath();
  InitFileLog(appPath);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvex OMR"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvex-omr"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/logo128.png")));
  InstallFontSubstitutes();

  TQtUserDialogs dialogs;
  SelectVisualStyle(app, dialogs);
  CloseOnTerminationSignals(app);

  int result = 0;
  {
    TfrmMainEx window(dialogs, std::make_unique<TAppWindowParts>(dialogs, QString::fromStdString(appPath)),
                      QString::fromStdString(appPath));
    dialogs.SetParent(&window);
    window.show();
    result = QApplication::exec();
    dialogs.SetParent(nullptr);
  }
  return result;
}
