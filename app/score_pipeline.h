#pragma once
// TScorePipeline: the road of a page from the image folder to a written row. It owns the
// scoring thread and runs, on that thread, the scoring pass over the image folder (ScoreDir),
// the page scoring driver (ScorePage) and the hand-over to the row writer (HandOverResult).
// It lives on the main thread; it carries the scoring thread's requests (counters, cursor,
// tmrInputVal, the locked-file prompt, the Stopped state, the error box) over to the main
// thread and its IPipelineHost. See pipeline_host.h for where the shared state lives.
//
// Folders: the image folder holds the incoming files and its DONE/ folder; PROCESS/ lies in
// the program's own folder (aAppPath), fixed at the first pass. Files in PROCESS/ left by a
// run that ended abruptly are put back into the image folder at the first pass of the next run.

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "hand_over.h"
#include "pipeline_host.h"
#include "settings.h"

class TScoreThread;
class TImageScrollBox;

// The locked-file prompt's text for a file name.
QString LockedFilePromptText(const QString& aFileName);
// The scoring thread's error box text for an error message.
QString ThreadErrorText(const QString& aMessage);

class TScorePipeline : public QObject {
  Q_OBJECT

 public:
  // aAppPath: the program's own folder (with or without a trailing '/').
  TScorePipeline(IPipelineHost& aHost, THandOver& aHandOver, QString aAppPath, QObject* aParent = nullptr);
  // Stops the scoring thread and waits for it.
  ~TScorePipeline() override;

  // --- main thread ---
  void SetSettings(const TSettings& aSettings);
  TSettings Settings() const;

  // The input start's resume: when aImgPath is not empty and the thread is paused, the thread
  // gets aImgPath + '/' as its folder and runs (from the next pass on).
  void StartInput(const QString& aImgPath);
  void Pause();
  // Asks the thread to stop, ends its waits and waits for it to end.
  void Shutdown();
  TScoreThread& Thread() { return *FThread; }

  int ScoreCount() const { return FScoreCount.load(); }
  int WriteCount() const { return FWriteCount.load(); }

  // The skip list of locked files, and the retry timers' interval (180000 ms).
  QStringList SkipList() const;
  void SetRetryInterval(int aMs) { FRetryIntervalMs = aMs; }
  int RetryInterval() const { return FRetryIntervalMs; }

  // The hand-over's wait: rounds of aRoundMs, at least aMinRounds of them (250 ms x 10).
  void SetHandOverRounds(int aRoundMs, int aMinRounds) {
    FRoundMs = aRoundMs;
    FMinRounds = aMinRounds;
  }

  // PROCESS/ with a trailing '/', empty before the first pass.
  QString ProcDir() const;

  // --- scoring thread ---
  // One scoring pass over aDir (a folder path ending in '/').
  void ScoreDir(const QString& aDir);
  // Scores one single-page file and hands its result over; returns once the row is written
  // (or a stop was requested).
  void ScorePage(const QString& aPath, const QString& aName);
  // Hands one page result to the row writer and waits until it has been written. False when
  // the wait ended by a stop request.
  bool HandOverResult(const QStringList& aResult);
  // Shows the error box and returns when it is closed (or at a stop).
  void ShowThreadError(const QString& aMessage);

 private:
  // Runs aFn on the main thread and waits for it; false when a stop ended the wait first
  // (aFn then never runs).
  bool CallOnMain(const std::function<void()>& aFn);
  void PostToMain(std::function<void()> aFn);

  bool InSkipList(const QString& aName) const;
  void RetryTimerProc();
  // The locked-file prompt and what its answer does.
  void AskLockedFile(const QString& aName);
  // Takes one candidate over and processes it; false when the pass must end (stop request).
  bool ProcessFile(const QString& aDir, const QString& aName);
  bool ScoreFrames(TImageScrollBox& aHolder, const QString& aTif, const QString& aBase, bool aIsPdf,
                   const QString& aWork, const QString& aDone);
  void RecoverProcessFolder(const QString& aDir);

  IPipelineHost& FHost;
  THandOver& FHandOver;
  QString FAppPath;
  QString FProcDir;
  std::unique_ptr<TScoreThread> FThread;

  mutable std::mutex FSettingsLock;
  TSettings FSettings;

  mutable std::mutex FQueueLock;
  QStringList FQueue;  // the skip list
  int FRetryIntervalMs = 180000;

  std::atomic<int> FScoreCount{0};
  std::atomic<int> FWriteCount{0};
  int FRoundMs = 250;
  int FMinRounds = 10;
};
