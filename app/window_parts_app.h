#pragma once
// The window's parts as the program runs them.

#include <QString>

#include "user_dialogs.h"
#include "window_parts.h"

class TAppWindowParts : public IWindowParts {
 public:
  TAppWindowParts(IUserDialogs& aDialogs, QString aAppPath) : FDialogs(aDialogs), FAppPath(std::move(aAppPath)) {}

  void CreateScoreThread() override {}
  void CreateOutput() override {}
  void CreateScanner() override {}
  void LoadRecentFiles() override {}
  void SettingsLoaded(const TSettings&) override {}
  void RunWizard(bool) override {}
  QString CurFile() const override { return FCurFile; }
  QString ChooseOutputFileName(const QString& aOutput) override;
  void OpenFile(const QString& aFileName) override { FCurFile = aFileName; }
  void PrepareOutput() override;
  void PauseScoreThread() override {}
  void StartInput() override {}
  void StopScoreThread() override {}
  void ReleaseInputValList() override {}
  void CloseOutput(const std::function<void(TProfileFile&)>& aSaveSettings) override;

 private:
  IUserDialogs& FDialogs;
  QString FAppPath;
  QString FCurFile;
};
