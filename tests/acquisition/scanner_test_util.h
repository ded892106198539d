#pragma once
// Shared pieces of the scanner tests: a private SANE configuration with the `test` and `pnm`
// backends, a main window stand-in that records what the input start asks of it, and dialogs
// that answer like a person would.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <vector>

#include "input_start.h"
#include "scanner.h"
#include "user_dialogs.h"

// Writes dll.conf (with aBackends) and test.conf into aDir and points SANE at it. Must run
// before the first sane_init of the process.
inline void UseSaneConfig(const QString& aDir, const QStringList& aBackends) {
  QDir().mkpath(aDir);
  QFile dll(aDir + "/dll.conf");
  dll.open(QIODevice::WriteOnly);
  for (const QString& b : aBackends) dll.write((b + "\n").toUtf8());
  dll.close();
  // Two devices, a scan area that reaches US Legal, 1-bit gray as the start values.
  QFile test(aDir + "/test.conf");
  test.open(QIODevice::WriteOnly);
  test.write(
      "number_of_devices 2\n"
      "mode Gray\n"
      "depth 8\n"
      "resolution_min 1.0\n"
      "resolution_max 1200.0\n"
      "resolution_quant 1.0\n"
      "resolution 50.0\n"
      "test-picture \"Solid black\"\n"
      "geometry_min 0.0\n"
      "geometry_max 400.0\n"
      "geometry_quant 1.0\n"
      "tl_x 0.0\n"
      "tl_y 0.0\n"
      "br_x 80.0\n"
      "br_y 100.0\n");
  test.close();
  // No colon at the end: only this folder is searched, so the machine's own backends (and
  // their network discovery) stay out of the tests.
  setenv("SANE_CONFIG_DIR", aDir.toUtf8().constData(), 1);
}

// Runs the event loop until aDone holds or aMs pass; returns aDone().
inline bool WaitFor(const std::function<bool()>& aDone, int aMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!aDone() && t.elapsed() < aMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return aDone();
}

// The main window as the input start sees it, recording every call.
class TRecordingHost : public IInputHost {
 public:
  TSettings FSettings;
  QStringList Calls;
  bool Paused = true;
  int ScanCount = 0;
  std::vector<int> ShownCounts;
  std::function<void()> OnPageCounted;

  void Set(const QString& aKey, const QString& aValue) {
    for (QString& line : FSettings.iniList)
      if (line.section('=', 0, 0).compare(aKey, Qt::CaseInsensitive) == 0) {
        line = aKey + "=" + aValue;
        return;
      }
    FSettings.iniList.append(aKey + "=" + aValue);
  }

  const TSettings& Settings() const override { return FSettings; }
  void HideStartButton() override { Calls << "HideStartButton"; }
  void ShowStartButton(const QString& aCaption) override { Calls << "ShowStartButton:" + aCaption; }
  void ShowNote(const QString& aText) override { Calls << "ShowNote:" + aText; }
  void HideNote() override { Calls << "HideNote"; }
  bool IsScoreThreadPaused() const override { return Paused; }
  void ResumeScoreThread(const QString& aScoreDir) override {
    Calls << "ResumeScoreThread:" + aScoreDir;
    Paused = false;
  }
  void IncrementScanCount() override {
    ++ScanCount;
    if (OnPageCounted) OnPageCounted();
  }
  void UpdateStatus() override { ShownCounts.push_back(ScanCount); }
};

// Message boxes answered with OK, kept for the assertions.
class TRecordingDialogs : public IUserDialogs {
 public:
  struct TMessage {
    QString Text;
    TMsgKind Kind;
  };
  std::vector<TMessage> Messages;

  TMsgResult MessageDlg(const QString& aText, TMsgKind aKind, TMsgButtons) override {
    Messages.push_back({aText, aKind});
    return TMsgResult::mrOK;
  }
  void ShowError(const QString& aText) override { Messages.push_back({aText, TMsgKind::mkError}); }
  QString OpenFileDlg(const QString&, const QString&, int) override { return {}; }
  QString SaveFileDlg(const QString&, const QString&, const QString&) override { return {}; }
  QString PickFolderDlg() override { return {}; }
};

// The scanner dialog answered by a person who sets some options and presses Scan or Cancel.
class TAnsweringScanDialog : public IScanDialog {
 public:
  std::vector<std::pair<QString, QVariant>> Set;
  bool Answer = true;
  int Shown = 0;
  std::vector<TScanOption> SeenOptions;

  bool Execute(TScanDevice& aDevice) override {
    ++Shown;
    SeenOptions = aDevice.Options();
    for (const auto& [name, value] : Set) aDevice.SetOption(name, value);
    return Answer;
  }
};

// The files of a folder (hidden ones too) that match aPattern, sorted by name.
inline QStringList FilesIn(const QString& aDir, const QString& aPattern = "*") {
  return QDir(aDir).entryList({aPattern}, QDir::Files | QDir::Hidden, QDir::Name);
}
