#pragma once
// TScoreThread: the scoring thread. Created paused; once resumed it runs a scoring pass over
// its ScoreDir, sleeps 500 ms and repeats until it is asked to stop. Pause and resume come from
// the main thread and take effect at the safe points of a pass (between passes, before each
// file and page, and inside the waits), never while a lock is held. An error that leaves a
// pass ends the thread for the rest of the run, after the error box.

#include <QString>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

class TScorePipeline;

class TScoreThread : public QThread {
  Q_OBJECT

 public:
  explicit TScoreThread(TScorePipeline& aPipeline);
  ~TScoreThread() override;

  // The image folder with a trailing '/'; read anew for every pass.
  QString ScoreDir() const;
  void SetScoreDir(const QString& aDir);

  // Main thread.
  void Resume();       // starts the thread on its first call
  void Pause();        // takes effect at the next safe point
  void RequestStop();  // ends every wait at once; follow with wait()
  bool Paused() const;
  bool Ended() const;  // the thread ended after an error (or a stop)

  // Scoring thread.
  bool StopRequested() const;
  // Blocks while the thread is paused; false when a stop was requested.
  bool WaitWhilePaused();
  // Sleeps aMs, or less when a stop is requested; false when a stop was requested.
  bool SleepFor(int aMs);
  // Waits until aDone() holds or a stop is requested; false on a stop. aDone is evaluated
  // under the thread's lock; whoever changes its outcome calls Notify().
  bool WaitFor(const std::function<bool()>& aDone);
  void Notify();
  // Runs aFn under the thread's lock (for state that WaitFor's predicate reads).
  void Locked(const std::function<void()>& aFn);

  // The time between two passes, in milliseconds.
  int PassInterval = 500;

 protected:
  void run() override;

 private:
  TScorePipeline& FPipeline;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  QString FScoreDir;
  bool FPaused = true;
  bool FStop = false;
  bool FEnded = false;
};
