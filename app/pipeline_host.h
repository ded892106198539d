#pragma once
// What the folder pipeline needs of the main window. Every method is called on the main
// thread: the pipeline carries requests of the scoring thread over to the main thread itself,
// so an implementation never deals with threads.
//
// Shared state and where it lives:
// - FScoreCount / FWriteCount (pages read, pages written): TScorePipeline, atomics; the window
//   reads them in UpdateStatus.
// - FInputValList and FCurRow: the THandOver the window gives to the pipeline and to the row
//   writer (tmrInputVal).
// - The settings: TScorePipeline keeps a copy that the window replaces after every
//   LoadSettings (SetSettings); each page reads one consistent snapshot of it.
// - The skip list of locked files (FQueue) and its lock, and the 3-minute retry timers:
//   TScorePipeline; the list is written on the main thread and read by the scoring thread.

#include <QString>

#include "user_dialogs.h"

class IPipelineHost {
 public:
  virtual ~IPipelineHost() = default;

  // The counters changed; redisplay them (TScorePipeline::ScoreCount / WriteCount).
  virtual void UpdateStatus() = 0;
  // Show the hourglass cursor while a page is scored; RestoreCursor undoes one ShowHourglass.
  virtual void ShowHourglass() = 0;
  virtual void RestoreCursor() = 0;
  // Enable tmrInputVal: a page result waits in the hand-over.
  virtual void ArmInputTimer() = 0;
  // The Stopped state: lblNote hidden, btnStart shown with "Click here to START". The scoring
  // thread is paused already; the next START resumes it.
  virtual void ShowStopped() = 0;
  // Message boxes: the locked-file prompt and the scoring thread's error box.
  virtual IUserDialogs& Dialogs() = 0;
};
