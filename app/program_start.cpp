/*
 * Prepares the application before the main window is built: it loads a style sheet from a
 * resource, maps missing fonts to substitutes and sets a default font, and turns termination
 * signals into an orderly Qt shutdown. The signal handler only writes one byte to a socket pair. A
 * QSocketNotifier on the other end then runs the closing code inside the event loop, where Qt
 * calls are allowed.
 */
#include "program_start.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "user_dialogs.h"

bool SelectVisualStyle(QApplication& aApp, IUserDialogs& aDialogs, const QString& aResource) {
  QFile sheet(aResource);
  if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
    aDialogs.ShowError(QStringLiteral("Cannot load the visual style \"Tablet Light\" (%1): %2")
                           .arg(aResource, sheet.errorString()));
    return false;
  }
  aApp.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  return true;
}

void InstallFontSubstitutes() {
  QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Open Sans"));
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(11);
  QApplication::setFont(font);
}

namespace {
int SignalPipe[2] = {-1, -1};

// This runs in signal context, so it does nothing but one write, which is async-signal-safe. A
// failed write is ignored.
void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &c, 1);
}
}  // namespace

void CloseOnTerminationSignals(QApplication& aApp) {
  // If the socket pair cannot be made, no handler is installed and the three signals keep their
  // default action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &aApp);
  QObject::connect(notifier, &QSocketNotifier::activated, &aApp, [notifier] {
    char c;
    [[maybe_unused]] const ssize_t n = ::read(SignalPipe[0], &c, 1);
    // The notifier is disabled after the first byte, so repeated signals do not close the windows
    // twice.
    notifier->setEnabled(false);
    QApplication::closeAllWindows();
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}
