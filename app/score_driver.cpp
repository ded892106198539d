/*
 * Holds the per-page scoring steps and the hand-over of each page result to the main window.
 * ScorePage loads an image, configures a fresh engine from one settings snapshot, and turns the
 * engine's scores, or an exception's message, into a result list. HandOverResult places that list
 * in the hand-over and waits in rounds until the main thread's row writer has moved CurRow past
 * it. Calls into the host go through PostToMain or CallOnMain.
 */
#include "score_driver.h"

#include <QRegularExpression>

#include <exception>

#include "file_log.h"
#include "score_pipeline.h"
#include "score_thread.h"

TColumnType ColumnTypeFor(const QString& aColCountValue) {
  bool ok = false;
  const int value = aColCountValue.trimmed().toInt(&ok, 10);
  // Example: " 44 " gives ct44, while "44.0", "" or "15" give ct15.
  return ok && value == 44 ? ct44 : ct15;
}

void ConfigureEngine(TImageScore& aEngine, const TSettings& aSettings) {
  const TColumnType columnType = ColumnTypeFor(aSettings.Value(SettingsKeys::ColCount));
  aEngine.SetMarkThreshold(aSettings.FAMThreshold);
  aEngine.SetRefMarkThreshold(aSettings.FRMThreshold);
  aEngine.SetPageWidth(aSettings.FPageWidth);
  aEngine.SetPageHeight(aSettings.FPageHeight);
  aEngine.SetRowCount(aSettings.FRowCount);
  aEngine.SetColumnType(columnType);
  aEngine.SetColCount(columnType == ct44 ? 44 : aSettings.FColCount);
  aEngine.SetOrderBarcodes(true);
}

void MakeBlackWhite(TImageScrollBox& aHolder) {
  TDibGraphic& frame = aHolder.Graphic();
  const bool blackWhite = frame.ImageFormat() == ifBlackWhite;
  const int width = frame.Width();
  const int height = frame.Height();
  if (height <= 0) return;
  // Extended precision, as the shape rule was defined with.
  const int ratio = static_cast<int>(static_cast<long double>(width) / height * 10);
  if ((width > 1800 && ratio == 7) || !blackWhite) {
    if (width > 1800)
      ResizeTo(frame, 1700, 2200, true);
    else
      ResizeTo(frame, width, height, true);
  }
}

QStringList SplitLines(const QString& aText) {
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
  QStringList lines = aText.split(lineBreak);
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QStringList PageResult(const QString& aDisplayName, const TImageScore& aEngine) {
  QStringList lines = SplitLines(QString::fromStdString(aEngine.GetAllScores()));
  lines.prepend(aDisplayName);
  return lines;
}

QStringList ErrorResult(const QString& aDisplayName, const QString& aMessage) {
  QStringList lines{aDisplayName, QStringLiteral("zzzz")};
  lines += SplitLines(aMessage);
  return lines;
}

void TScorePipeline::ScorePage(const QString& aPath, const QString& aName) {
  const QString displayName = aName.isEmpty() ? aPath : aName;
  // The settings are copied once, so the whole page uses one snapshot even if the window replaces
  // them meanwhile.
  const TSettings settings = Settings();
  const std::string path = aPath.toStdString();
  QStringList result;
  PostToMain([this] { FHost.ShowHourglass(); });
  try {
    TImageScrollBox holder;
    TImageScore engine;
    FileLog().WriteLog("LoadFile: " + path);
    holder.LoadFromFile(path);
    ConfigureEngine(engine, settings);
    engine.SetImage(&holder);
    FileLog().WriteLog("GetScore: " + path);
    result = PageResult(displayName, engine);
    FileLog().WriteLog("ExtractData: " + path);
  } catch (const std::exception& e) {
    result = ErrorResult(displayName, QString::fromStdString(e.what()));
  }
  HandOverResult(result);
  // This is posted even after an exception, so each ShowHourglass gets its RestoreCursor. A false
  // result from HandOverResult is not checked here; ScoreFrames checks StopRequested afterwards.
  PostToMain([this] { FHost.RestoreCursor(); });
}

bool TScorePipeline::HandOverResult(const QStringList& aResult) {
  ++FScoreCount;
  PostToMain([this] { FHost.UpdateStatus(); });
  for (;;) {
    // The target is the row one past the current row at the time of the Put.
    const int target = FHandOver.CurRow() + 1;
    FHandOver.Put(aResult);
    PostToMain([this] { FHost.ArmInputTimer(); });
    bool failed = false;
    // The loop waits at least FMinRounds rounds of FRoundMs each, and longer until CurRow reaches
    // the target. A false SleepFor abandons the result.
    for (int rounds = 0; FHandOver.CurRow() < target || rounds < FMinRounds;) {
      if (!FThread->SleepFor(FRoundMs)) return false;
      ++rounds;
      if (FHandOver.CurRow() < target && FHandOver.WriteFailed()) {
        failed = true;
        break;
      }
    }
    if (!failed) break;
    // The row was not written: stop where we are; the next START writes it again.
    FileLog().WriteLog("Write failed; scoring paused until START");
    if (!CallOnMain([this] {
          FThread->Pause();
          FHost.ShowStopped();
        }))
      return false;
    // Once START resumes the thread, the loop puts the same result again with a new target.
    if (!FThread->WaitWhilePaused()) return false;
  }
  ++FWriteCount;
  PostToMain([this] { FHost.UpdateStatus(); });
  return true;
}
