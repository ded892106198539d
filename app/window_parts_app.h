#pragma once
// The window's parts as the program runs them: the folder pipeline with its scoring thread,
// the output connection with the row writer, the SANE scanner with the input start, and the
// setup wizard. This class is also the host those parts call back into; it forwards to the
// main window.

#include <QString>

#include <memory>

#include "hand_over.h"
#include "input_start.h"
#include "pipeline_host.h"
#include "scanner_dialog.h"
#include "frmWizard.h"
#include "user_dialogs.h"
#include "window_parts.h"

class TfrmMainEx;
class TOutputConnection;
class TScorePipeline;
class TSaneScanner;

class TAppWindowParts : public IWindowParts, public IPipelineHost, public IInputHost, public IWizardHost {
 public:
  TAppWindowParts(IUserDialogs& aDialogs, QString aAppPath);
  ~TAppWindowParts() override;

  // IWindowParts
  void Attach(TfrmMainEx& aWindow) override { FWindow = &aWindow; }
  void CreateScoreThread() override;
  void CreateOutput() override;
  void CreateScanner() override;
  void LoadRecentFiles() override;
  void SettingsLoaded(const TSettings& aSettings) override;
  void RunWizard(bool aFromEdit) override;
  QString CurFile() const override;
  QString ChooseOutputFileName(const QString& aOutput) override;
  void OpenFile(const QString& aFileName) override;
  void PrepareOutput() override;
  void PauseScoreThread() override;
  void StartInput() override;
  int ScoreCount() const override;
  int WriteCount() const override;
  void StopScoreThread() override;
  void ReleaseInputValList() override;
  void CloseOutput(const std::function<void(TProfileFile&)>& aSaveSettings) override;

  // IPipelineHost
  void UpdateStatus() override;
  void ShowHourglass() override;
  void RestoreCursor() override;
  void ArmInputTimer() override;
  void ShowStopped() override;
  IUserDialogs& Dialogs() override { return FDialogs; }

  // IInputHost
  const TSettings& Settings() const override;
  void HideStartButton() override;
  void ShowStartButton(const QString& aCaption) override;
  void ShowNote(const QString& aText) override;
  void HideNote() override;
  bool IsScoreThreadPaused() const override;
  void ResumeScoreThread(const QString& aScoreDir) override;
  void IncrementScanCount() override;

  // IWizardHost
  const TSettings* WizardSettings() const override;
  QStringList ScannerSourceNames() override;
  QString SettingsFilePath() const override;

  TScorePipeline* Pipeline() { return FPipeline.get(); }
  TOutputConnection* Output() { return FOutput.get(); }
  TSaneScanner* Scanner() { return FScanner.get(); }
  TInputStart* InputStart() { return FInputStart.get(); }

 private:
  IUserDialogs& FDialogs;
  QString FAppPath;
  TfrmMainEx* FWindow = nullptr;
  THandOver FHandOver;  // FInputValList and FCurRow
  std::unique_ptr<TScorePipeline> FPipeline;
  std::unique_ptr<TOutputConnection> FOutput;
  std::unique_ptr<TSaneScanner> FScanner;
  std::unique_ptr<TScannerDialogRunner> FScannerDialog;
  std::unique_ptr<TInputStart> FInputStart;
  int FHourglasses = 0;
};
