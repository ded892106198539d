#pragma once
// What the main window delegates: the scoring thread, the output connection, the input start
// and the setup wizard. The window sequences them; the parts do the work. Every call is made on
// the main thread. Errors reach the window as std::exception carrying a text for the user.

#include <QString>

#include <functional>

class TProfileFile;
class TfrmMainEx;
struct TSettings;

class IWindowParts {
 public:
  virtual ~IWindowParts() = default;

  // The window the parts serve; called once, before the creation steps.
  virtual void Attach(TfrmMainEx&) {}

  // Window creation, in this order: the scoring thread (paused), the output connection with
  // the empty hand-over list and recent list, the scanner component.
  virtual void CreateScoreThread() = 0;
  virtual void CreateOutput() = 0;
  virtual void CreateScanner() = 0;

  // Window shown: the recent output files, then (after the settings were loaded) the new
  // in-memory settings for the scoring side.
  virtual void LoadRecentFiles() = 0;
  virtual void SettingsLoaded(const TSettings& aSettings) = 0;

  // The setup wizard, modal; returns when it has closed. aFromEdit: opened by the Edit button
  // (starts on the image directory page).
  virtual void RunWizard(bool aFromEdit) = 0;

  // The output connection.
  virtual QString CurFile() const = 0;
  // START's file choice by the Output setting; empty when the dialog was cancelled.
  virtual QString ChooseOutputFileName(const QString& aOutput) = 0;
  virtual void OpenFile(const QString& aFileName) = 0;
  // Refuses without an output file; otherwise prepares it and starts the input side.
  virtual void PrepareOutput() = 0;

  // The Edit path: pause before the wizard, input start after it.
  virtual void PauseScoreThread() = 0;
  virtual void StartInput() = 0;

  // Pages read and written so far (the scoring side counts them); -1 when it does not.
  virtual int ScoreCount() const { return -1; }
  virtual int WriteCount() const { return -1; }

  // Shutdown, in this order: stop and await the scoring thread; release the hand-over list;
  // save the recent list and (through aSaveSettings) the typed settings, then close the
  // spreadsheet connection and revoke the message filter.
  virtual void StopScoreThread() = 0;
  virtual void ReleaseInputValList() = 0;
  virtual void CloseOutput(const std::function<void(TProfileFile&)>& aSaveSettings) = 0;
};
