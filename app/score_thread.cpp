/*
 * Runs scoring passes on a thread of its own. The folder, paused, stop and ended state all live
 * under FLock, and one condition variable, FWake, serves every wait. The main thread changes
 * FPaused or FStop and then notifies. The scoring thread checks these flags in WaitWhilePaused,
 * SleepFor and WaitFor, so a stop request ends any of these waits at once.
 */
#include "score_thread.h"

#include <chrono>
#include <exception>

#include "file_log.h"
#include "score_pipeline.h"

TScoreThread::TScoreThread(TScorePipeline& aPipeline) : FPipeline(aPipeline) {}

TScoreThread::~TScoreThread() {
  RequestStop();
  wait();
}

QString TScoreThread::ScoreDir() const {
  std::lock_guard g(FLock);
  return FScoreDir;
}

void TScoreThread::SetScoreDir(const QString& aDir) {
  std::lock_guard g(FLock);
  FScoreDir = aDir;
}

void TScoreThread::Resume() {
  {
    std::lock_guard g(FLock);
    // A thread that has been stopped or has ended is never resumed, and the isFinished check below
    // keeps a finished thread from being started again.
    if (FEnded || FStop) return;
    FPaused = false;
  }
  FWake.notify_all();
  if (!isRunning() && !isFinished()) start();
}

void TScoreThread::Pause() {
  std::lock_guard g(FLock);
  FPaused = true;
}

void TScoreThread::RequestStop() {
  {
    std::lock_guard g(FLock);
    FStop = true;
  }
  FWake.notify_all();
}

bool TScoreThread::Paused() const {
  std::lock_guard g(FLock);
  return FPaused;
}

bool TScoreThread::Ended() const {
  std::lock_guard g(FLock);
  return FEnded;
}

bool TScoreThread::StopRequested() const {
  std::lock_guard g(FLock);
  return FStop;
}

bool TScoreThread::WaitWhilePaused() {
  std::unique_lock g(FLock);
  FWake.wait(g, [this] { return !FPaused || FStop; });
  return !FStop;
}

bool TScoreThread::SleepFor(int aMs) {
  std::unique_lock g(FLock);
  FWake.wait_for(g, std::chrono::milliseconds(aMs), [this] { return FStop; });
  return !FStop;
}

bool TScoreThread::WaitFor(const std::function<bool()>& aDone) {
  std::unique_lock g(FLock);
  FWake.wait(g, [&] { return FStop || aDone(); });
  // aDone is checked once more so that a call which completed together with a stop request still
  // counts as done.
  return !FStop || aDone();
}

void TScoreThread::Notify() {
  { std::lock_guard g(FLock); }
  FWake.notify_all();
}

void TScoreThread::Locked(const std::function<void()>& aFn) {
  std::lock_guard g(FLock);
  aFn();
}

void TScoreThread::run() {
  while (WaitWhilePaused()) {
    try {
      FPipeline.ScoreDir(ScoreDir());
    } catch (const std::exception& e) {
      FileLog().WriteLog(std::string("Error in Scoring Thread: ") + e.what());
      {
        std::lock_guard g(FLock);
        // FEnded is set before the error box, so Ended() already reports true while the box is
        // open. The return then leaves the pass loop for good.
        FEnded = true;
      }
      FPipeline.ShowThreadError(QString::fromStdString(e.what()));
      return;
    }
    if (!SleepFor(PassInterval)) break;
  }
  std::lock_guard g(FLock);
  FEnded = true;
}
