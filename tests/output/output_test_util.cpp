/*
 * Runs xlsx_tool.py through the system python to create workbook fixtures, dump workbooks as JSON
 * and hash zip entries, turning any tool failure into a gtest failure. Also reads and writes whole
 * files, runs a body in a forked child under a file-size limit, and builds numbered line lists.
 */
#include "output_test_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

QString RunXlsxTool(const QStringList& aArgs) {
  // The system's python, where python3-openpyxl is installed (not a python of the user's PATH).
  static const QString python =
      QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
  QProcess p;
  p.start(python, QStringList{QStringLiteral(OUTPUT_TEST_SCRIPT)} + aArgs);
  // After 60 seconds the test fails and gets an empty string. A nonzero exit also fails the test,
  // but the trimmed output is still returned.
  if (!p.waitForFinished(60000)) {
    ADD_FAILURE() << "xlsx_tool.py did not finish";
    return {};
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    ADD_FAILURE() << "xlsx_tool.py " << aArgs.join(' ').toStdString() << " failed:\n"
                  << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void MakeFixture(const QString& aKind, const QString& aPath, const QString& aArg) {
  QStringList args{QStringLiteral("fixture"), aKind, aPath};
  if (!aArg.isEmpty()) args << aArg;
  RunXlsxTool(args);
}

QJsonObject DumpWorkbook(const QString& aPath) {
  // Output that is not a JSON object parses to an empty object.
  return QJsonDocument::fromJson(RunXlsxTool({QStringLiteral("dump"), aPath}).toUtf8()).object();
}

QString EntryHash(const QString& aPath, const QString& aEntry) {
  return RunXlsxTool({QStringLiteral("entry"), aPath, aEntry});
}

QByteArray ReadAll(const QString& aPath) {
  QFile f(aPath);
  // An unopenable file and an empty file both give an empty array.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void WriteAll(const QString& aPath, const QByteArray& aData) {
  QFile f(aPath);
  // On failure, ASSERT only returns from this function; the calling test continues.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(aData), aData.size());
}

int RunWithFileSizeLimit(long aMaxBytes, const std::function<bool()>& aBody) {
  const pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG inside aBody instead of
    // killing the child.
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of killing
    rlimit lim{static_cast<rlim_t>(aMaxBytes), static_cast<rlim_t>(aMaxBytes)};
    setrlimit(RLIMIT_FSIZE, &lim);
    bool ok = false;
    try {
      ok = aBody();
    } catch (...) {
      // _exit skips atexit handlers and static destructors copied from the parent. Exit 0 means
      // aBody returned true, 1 false, 3 threw.
      _exit(3);
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 100 + the signal number, which never clashes with its own
  // exit codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

QStringList Lines(int aCount, const QString& aPrefix) {
  QStringList lines;
  // Lines(3) gives "L1", "L2", "L3".
  for (int i = 1; i <= aCount; ++i) lines << aPrefix + QString::number(i);
  return lines;
}
