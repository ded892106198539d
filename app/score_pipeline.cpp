/*
 * Carries the scoring thread's requests over to the main thread and keeps the state that both
 * threads share. CallOnMain queues a call to the pipeline's own thread and blocks the scoring
 * thread in TScoreThread::WaitFor until the call has run or a stop ends the wait; PostToMain
 * queues a call without waiting. FSettingsLock guards the settings and FQueueLock guards the skip
 * list FQueue. FProcDir and the flags of a queued call are guarded by the scoring thread's lock. A
 * Yes to the locked-file prompt fills the skip list and starts a one-shot timer that empties it
 * again.
 */
#include "score_pipeline.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "file_log.h"
#include "score_thread.h"

QString LockedFilePromptText(const QString& aFileName) {
  return aFileName + QStringLiteral(" is locked by another application.") + QStringLiteral("\n\r") +
         QStringLiteral(
             "Click \"Yes\" to skip this file and continue processing. We will retry processing this file "
             "after 3 minutes.") +
         QStringLiteral("\n\r") +
         QStringLiteral(
             "Click \"No\" to stop processing all files. To restart processing, click the blue \"START\" "
             "button on the main screen.");
}

QString ThreadErrorText(const QString& aMessage) {
  return QStringLiteral("Error in Scoring Thread.\r\nError Message: ") + aMessage;
}

TScorePipeline::TScorePipeline(IPipelineHost& aHost, THandOver& aHandOver, QString aAppPath, QObject* aParent)
    : QObject(aParent), FHost(aHost), FHandOver(aHandOver), FAppPath(std::move(aAppPath)) {
  // Ensures exactly one trailing '/': "/opt/app" and "/opt/app/" both become "/opt/app/".
  if (!FAppPath.endsWith(QLatin1Char('/'))) FAppPath += QLatin1Char('/');
  FThread = std::make_unique<TScoreThread>(*this);
}

TScorePipeline::~TScorePipeline() { Shutdown(); }

void TScorePipeline::SetSettings(const TSettings& aSettings) {
  std::lock_guard g(FSettingsLock);
  FSettings = aSettings;
}

TSettings TScorePipeline::Settings() const {
  std::lock_guard g(FSettingsLock);
  return FSettings;
}

void TScorePipeline::StartInput(const QString& aImgPath) {
  // An empty path or a thread that is already running leaves the folder and the thread as they
  // are, so a second START cannot change the folder of a running thread.
  if (aImgPath.isEmpty() || !FThread->Paused()) return;
  FThread->SetScoreDir(aImgPath.endsWith(QLatin1Char('/')) ? aImgPath : aImgPath + QLatin1Char('/'));
  FThread->Resume();
}

void TScorePipeline::Pause() { FThread->Pause(); }

void TScorePipeline::Shutdown() {
  FThread->RequestStop();
  FThread->wait();
}

QString TScorePipeline::ProcDir() const {
  QString dir;
  // FProcDir is read under the scoring thread's lock, not under a lock of its own.
  FThread->Locked([&] { dir = FProcDir; });
  return dir;
}

QStringList TScorePipeline::SkipList() const {
  std::lock_guard g(FQueueLock);
  return FQueue;
}

bool TScorePipeline::InSkipList(const QString& aName) const {
  std::lock_guard g(FQueueLock);
  // Matching ignores case, so "A.TIF" in the list also skips "a.tif".
  return FQueue.contains(aName, Qt::CaseInsensitive);
}

void TScorePipeline::RetryTimerProc() {
  std::lock_guard g(FQueueLock);
  FQueue.clear();
}

bool TScorePipeline::CallOnMain(const std::function<void()>& aFn) {
  // On the main thread the call runs at once, because queuing it and then waiting would block the
  // very thread that must run it.
  if (QThread::currentThread() == thread()) {
    aFn();
    return true;
  }
  struct TCall {
    bool Done = false;
    bool Cancelled = false;
  };
  // Shared ownership keeps the flags alive for the queued lambda even after a stop has ended this
  // frame's wait and the frame has returned.
  auto call = std::make_shared<TCall>();
  TScoreThread* scoringThread = FThread.get();
  QMetaObject::invokeMethod(
      this,
      [call, aFn, scoringThread] {
        bool cancelled = false;
        // Cancelled and Done are read and written under the scoring thread's lock because WaitFor
        // evaluates its predicate under that lock. A call whose waiter has already given up
        // returns without running aFn.
        scoringThread->Locked([&] { cancelled = call->Cancelled; });
        if (cancelled) return;
        aFn();
        scoringThread->Locked([&] { call->Done = true; });
        scoringThread->Notify();
      },
      Qt::QueuedConnection);
  const bool done = FThread->WaitFor([&] { return call->Done; });
  // Marking the call as cancelled keeps an aFn that is still queued from running after the scoring
  // thread has moved on.
  if (!done) FThread->Locked([&] { call->Cancelled = true; });
  return done;
}

void TScorePipeline::PostToMain(std::function<void()> aFn) {
  if (QThread::currentThread() == thread()) {
    aFn();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(aFn), Qt::QueuedConnection);
}

void TScorePipeline::ShowThreadError(const QString& aMessage) {
  const QString text = ThreadErrorText(aMessage);
  CallOnMain([this, text] { FHost.Dialogs().MessageDlg(text, TMsgKind::mkWarning, TMsgButtons::mbOK); });
}

void TScorePipeline::AskLockedFile(const QString& aName) {
  FileLog().WriteLog("FileLocked: " + aName.toStdString());
  const QString text = LockedFilePromptText(aName);
  CallOnMain([this, text, aName] {
    if (FHost.Dialogs().MessageDlg(text, TMsgKind::mkWarning, TMsgButtons::mbYesNo) == TMsgResult::mrYes) {
      {
        std::lock_guard g(FQueueLock);
        // A Yes replaces the whole list with this one name, so a file skipped earlier is taken
        // again at the next pass.
        FQueue = QStringList{aName};
      }
      // Each Yes starts its own one-shot timer; whichever fires first empties the list.
      auto* timer = new QTimer(this);
      timer->setSingleShot(true);
      connect(timer, &QTimer::timeout, this, [this, timer] {
        RetryTimerProc();
        timer->deleteLater();
      });
      timer->start(FRetryIntervalMs);
    } else {
      // A No pauses the thread at its next safe point and puts the window back into its Stopped
      // look.
      FThread->Pause();
      FHost.ShowStopped();
    }
  });
}
