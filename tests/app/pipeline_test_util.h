#pragma once
// Test support for the folder pipeline: a window stand-in (IPipelineHost) with scripted
// answers to message boxes, a row writer that keeps the contract of the real one (takes the
// lines from THandOver on the main thread, records them, clears and advances FCurRow), and
// fixtures drawn by the sheet maker.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "hand_over.h"
#include "pipeline_host.h"
#include "settings.h"
#include "sheet.h"

// Readable test failure messages.
inline void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << '"' << aText.toStdString() << '"'; }
inline void PrintTo(const QStringList& aList, std::ostream* aOut) {
  *aOut << "{";
  for (const QString& s : aList) *aOut << '"' << s.toStdString() << "\" ";
  *aOut << "}";
}

struct TShownMessage {
  QString Text;
  TMsgKind Kind;
  TMsgButtons Buttons;
};

class TTestDialogs : public IUserDialogs {
 public:
  std::deque<TMsgResult> Answers;  // taken in order; mrYes when empty
  std::vector<TShownMessage> Shown;

  TMsgResult MessageDlg(const QString& aText, TMsgKind aKind, TMsgButtons aButtons) override;
  void ShowError(const QString& aText) override { Errors << aText; }
  QString OpenFileDlg(const QString&, const QString&, int) override { return {}; }
  QString SaveFileDlg(const QString&, const QString&, const QString&) override { return {}; }
  QString PickFolderDlg() override { return {}; }
  QStringList Errors;
};

// The row writer's side of the hand-over, on the main thread.
class TTestWriter : public QObject {
 public:
  explicit TTestWriter(THandOver& aHandOver);
  QTimer tmrInputVal;
  std::vector<QStringList> Rows;
  int FailNext = 0;  // the next writes that fail
 private:
  void tmrInputValTimer();
  THandOver& FHandOver;
};

class TTestHost : public IPipelineHost {
 public:
  explicit TTestHost(TTestWriter& aWriter) : FWriter(aWriter) {}
  void UpdateStatus() override { ++StatusUpdates; }
  void ShowHourglass() override { ++HourglassDepth; ++HourglassShown; }
  void RestoreCursor() override { --HourglassDepth; }
  void ArmInputTimer() override {
    ++Armed;
    if (ArmEnabled) FWriter.tmrInputVal.start();
  }
  void ShowStopped() override { ++Stopped; }
  IUserDialogs& Dialogs() override { return FDialogs; }

  TTestDialogs FDialogs;
  int StatusUpdates = 0;
  int HourglassDepth = 0;
  int HourglassShown = 0;
  int Stopped = 0;
  int Armed = 0;
  bool ArmEnabled = true;  // false: a writer that never answers

 private:
  TTestWriter& FWriter;
};

// Processes events until aDone holds or aTimeoutMs passes.
bool WaitUntil(const std::function<bool()>& aDone, int aTimeoutMs);
// Processes events for aMs.
void Pump(int aMs);

// Sheets in the 15-column layout with 5 rows, one page per entry of aMarks ("1:A,2:BD").
std::vector<TDibGraphic> Sheets(const std::vector<std::string>& aMarks, TPageFlavour aFlavour = pfBlackWhite);
void WriteSheets(const QString& aPath, const std::vector<std::string>& aMarks, TPageFlavour aFlavour = pfBlackWhite);
// The answer lines the engine gives for one page of Sheets.
QStringList ExpectedAnswers(const std::string& aMarks);
// A PDF made by img2pdf from the pages (a TIFF written beside it first).
void WritePdfWithImg2pdf(const QString& aPath, const std::vector<std::string>& aMarks);
// Runs a program; fails the test when it does not end with 0.
void RunProgram(const QString& aProgram, const QStringList& aArgs);
// Dates the file aSeconds from now (negative: in the past).
void SetFileTime(const QString& aPath, double aSeconds);
// File names in a folder (files only), sorted.
QStringList FilesIn(const QString& aDir);
// Settings for 5-row sheets in the 15-column layout.
TSettings SheetSettings();
// Writes a 1-bit page as an uncompressed TIFF in the min-is-black convention.
void WriteMinIsBlackTiff(const QString& aPath, const TDibGraphic& aPage);
