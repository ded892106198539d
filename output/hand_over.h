#pragma once
// The hand-over between the scoring thread and the row writer on the main thread.
//
// The scoring side fills the pending result (FInputValList) only while no page is pending,
// then arms the writer's timer and polls FCurRow. The writer takes the lines, writes the row,
// clears the list and advances FCurRow as its very last step. A writer that fails raises the
// failure flag instead, so the scoring side stops waiting; a stop request ends the wait too.

#include <QStringList>

#include <atomic>
#include <mutex>

class THandOver {
 public:
  // Scoring side.
  void Put(const QStringList& aLines) {
    std::lock_guard g(FLock);
    FInputValList = aLines;
    FFailed.store(false);
  }
  int CurRow() const { return FCurRow.load(); }
  bool WriteFailed() const { return FFailed.load(); }

  // Writer side (main thread).
  QStringList Lines() const {
    std::lock_guard g(FLock);
    return FInputValList;
  }
  void Clear() {
    std::lock_guard g(FLock);
    FInputValList.clear();
  }
  bool Pending() const {
    std::lock_guard g(FLock);
    return !FInputValList.isEmpty();
  }
  void Advance() { FCurRow.fetch_add(1); }
  void SetCurRow(int aRow) { FCurRow.store(aRow); }
  void ReportFailure() { FFailed.store(true); }

 private:
  mutable std::mutex FLock;
  QStringList FInputValList;
  std::atomic<int> FCurRow{0};
  std::atomic<bool> FFailed{false};
};
