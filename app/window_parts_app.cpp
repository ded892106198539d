/*
 * Builds and owns the score pipeline, the output connection, the scanner with its dialog runner
 * and the input start, and is also the host those parts call back into, forwarding to the main
 * window. Attach must run first, then CreateScoreThread, CreateOutput and CreateScanner in that
 * order. FHandOver is shared by the pipeline and the output connection. Each override cursor is
 * counted, so the destructor can undo any still active.
 */
#include "window_parts_app.h"

#include <QApplication>
#include <QCursor>

#include "output_connection.h"
#include "profile_file.h"
#include "scanner.h"
#include "score_pipeline.h"
#include "score_thread.h"
#include "settings_file.h"
#include "ufrmMainEx.h"

TAppWindowParts::TAppWindowParts(IUserDialogs& aDialogs, QString aAppPath)
    : FDialogs(aDialogs), FAppPath(std::move(aAppPath)) {}

TAppWindowParts::~TAppWindowParts() {
  // The input start and the scanner before the pipeline; the window has stopped the thread.
  FInputStart.reset();
  FScanner.reset();
  FPipeline.reset();
  FOutput.reset();
  while (FHourglasses > 0) RestoreCursor();
}

void TAppWindowParts::CreateScoreThread() {
  // The pipeline keeps this object as its host and FHandOver by reference. Both are declared
  // before FPipeline, so they outlive it.
  FPipeline = std::make_unique<TScorePipeline>(*this, FHandOver, FAppPath);
}

void TAppWindowParts::CreateOutput() {
  // Clearing first gives the new output connection an empty hand-over list.
  FHandOver.Clear();
  FOutput = std::make_unique<TOutputConnection>(FDialogs, FHandOver, SettingsFilePath());
  // The output connection calls back through this object. That callback needs FInputStart, which
  // exists only once CreateScanner has run.
  FOutput->SetStartInput([this] { StartInput(); });
}

void TAppWindowParts::CreateScanner() {
  FScanner = std::make_unique<TSaneScanner>();
  FScanner->LoadLibrary();
  QString folder = FAppPath;
  // A slash is added only when missing, so "/opt/q" gives "/opt/q/scanner-choices.json". An empty
  // path leaves the bare file name.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  FScanner->Choices().SetFileName(folder + QStringLiteral("scanner-choices.json"));
  // FWindow must already be set by Attach, because the dialog runner is given the window here.
  FScannerDialog = std::make_unique<TScannerDialogRunner>(FWindow);
  FScanner->SetDialog(FScannerDialog.get());
  FInputStart = std::make_unique<TInputStart>(*this, *FScanner, &FDialogs);
}

void TAppWindowParts::LoadRecentFiles() { FOutput->LoadRecentFiles(); }

void TAppWindowParts::SettingsLoaded(const TSettings& aSettings) { FPipeline->SetSettings(aSettings); }

void TAppWindowParts::RunWizard(bool aFromEdit) {
  TformWizard wizard(*this, FDialogs, FWindow);
  if (aFromEdit) wizard.StartOnImageDirPage();
  wizard.exec();
}

QString TAppWindowParts::CurFile() const { return FOutput->CurFile(); }

QString TAppWindowParts::ChooseOutputFileName(const QString& aOutput) {
  return ::ChooseOutputFileName(FDialogs, aOutput);
}

void TAppWindowParts::OpenFile(const QString& aFileName) { FOutput->OpenFile(aFileName); }

void TAppWindowParts::PrepareOutput() { FOutput->PrepareOutput(); }

void TAppWindowParts::PauseScoreThread() { FPipeline->Pause(); }

void TAppWindowParts::StartInput() { FInputStart->StartInput(); }

// Returns -1 before CreateScoreThread, the interface's value for a side that does not count.
int TAppWindowParts::ScoreCount() const { return FPipeline ? FPipeline->ScoreCount() : -1; }

int TAppWindowParts::WriteCount() const { return FPipeline ? FPipeline->WriteCount() : -1; }

void TAppWindowParts::StopScoreThread() {
  if (FScanner) FScanner->SetEnabled(false);  // a running batch ends before the thread
  FPipeline->Shutdown();
}

void TAppWindowParts::ReleaseInputValList() {
  // The timer is stopped before the list is cleared, so no later tick finds it emptied.
  FOutput->tmrInputVal.stop();
  FHandOver.Clear();
}

void TAppWindowParts::CloseOutput(const std::function<void(TProfileFile&)>& aSaveSettings) {
  FOutput->Close(aSaveSettings);
}

void TAppWindowParts::UpdateStatus() { FWindow->UpdateStatus(); }

void TAppWindowParts::ShowHourglass() {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  ++FHourglasses;
}

void TAppWindowParts::RestoreCursor() {
  // Unmatched restores are ignored, so the count never goes negative and Qt's override stack is
  // never popped past what this object pushed.
  if (FHourglasses == 0) return;
  QApplication::restoreOverrideCursor();
  --FHourglasses;
}

void TAppWindowParts::ArmInputTimer() { FOutput->tmrInputVal.start(); }

void TAppWindowParts::ShowStopped() { FWindow->ShowStopped(); }

const TSettings& TAppWindowParts::Settings() const { return FWindow->Settings(); }

void TAppWindowParts::HideStartButton() { FWindow->btnStart->hide(); }

void TAppWindowParts::ShowStartButton(const QString& aCaption) {
  FWindow->btnStart->setText(aCaption);
  FWindow->btnStart->show();
  FWindow->btnStart->setFocus(Qt::OtherFocusReason);
}

void TAppWindowParts::ShowNote(const QString& aText) {
  FWindow->lblNote->setText(aText);
  FWindow->lblNote->show();
}

void TAppWindowParts::HideNote() { FWindow->lblNote->hide(); }

bool TAppWindowParts::IsScoreThreadPaused() const { return FPipeline->Thread().Paused(); }

void TAppWindowParts::ResumeScoreThread(const QString& aScoreDir) { FPipeline->StartInput(aScoreDir); }

void TAppWindowParts::IncrementScanCount() { FWindow->IncrementScanCount(); }

const TSettings* TAppWindowParts::WizardSettings() const {
  // Null until the window has loaded its settings.
  return FWindow->HasSettings() ? &FWindow->Settings() : nullptr;
}

// Empty until CreateScanner has made the scanner.
QStringList TAppWindowParts::ScannerSourceNames() { return FScanner ? FScanner->SourceList() : QStringList(); }

QString TAppWindowParts::SettingsFilePath() const { return ::SettingsFilePath(FAppPath); }
