#pragma once
// The output file of a program run and the result row writer.
//
// The output is either a workbook, driven through a spreadsheet application (ISpreadsheetApp),
// or a text file whose name ends in ".csv". The connection opens it once per run, prepares it
// at every START, keeps the list of recently used output files in the settings file, and at
// exit quits the application and revokes the message filter. The row writer runs on the main
// thread from the timer tmrInputVal, which the scoring side arms after handing a page result
// over through THandOver.
//
// Errors of OpenFile and PrepareOutput reach the caller as exceptions (std::exception with a
// message for the user); the row writer shows its own errors.

#include "hand_over.h"
#include "message_filter.h"
#include "spreadsheet_app.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class IUserDialogs;
class TProfileFile;

class TOutputConnection : public QObject {
  Q_OBJECT

 public:
  using TAppFactory = std::function<std::unique_ptr<ISpreadsheetApp>()>;

  // aIniFileName: the settings file. aAppFactory starts a new spreadsheet application; by
  // default the built-in workbook backend.
  TOutputConnection(IUserDialogs& aDialogs, THandOver& aHandOver, QString aIniFileName, TAppFactory aAppFactory = {},
                    QObject* aParent = nullptr);
  ~TOutputConnection() override;

  // Makes FileName the output file: a ".csv" name is only recorded; any other is opened as a
  // workbook in a new application. On failure the output file stays as it was.
  void OpenFile(const QString& FileName);
  // Refuses without an output file; unprotects the first sheet, starts a newly opened workbook
  // at row 1, then calls the StartInput callback.
  void PrepareOutput();
  // START's file choice when no output file is open: asks for the file (by the Output
  // setting), then OpenFile and PrepareOutput. False when the dialog was cancelled.
  bool ChooseOutputFile(const QString& aOutput);

  void LoadRecentFiles();
  void AddRecentFile(const QString& FileName);
  // The exit steps, in order: trim the recent list to 10, save the settings (aSaveSettings)
  // and the recent list into the settings file, quit the application, revoke the filter.
  void Close(const std::function<void(TProfileFile&)>& aSaveSettings);

  void SetStartInput(std::function<void()> aStartInput) { FStartInput = std::move(aStartInput); }

  // The row writer's timer: 250 ms, disabled until the scoring side arms it.
  QTimer tmrInputVal;
  // Arms tmrInputVal from any thread (the timer itself is started on the main thread).
  void ArmWriter();
  void tmrInputValTimer();

  const QString& CurFile() const { return FCurFile; }
  bool IsCSV() const { return FIsCSV; }
  bool ExcelOpened() const { return FExcelOpened; }
  bool NewXlsOpened() const { return FNewXlsOpened; }
  const QString& LastXlsOpened() const { return FLastXlsOpened; }
  const QStringList& RecentList() const { return FRecentList; }
  int CurRow() const { return FHandOver.CurRow(); }
  bool FilterRegistered() const { return static_cast<bool>(FFilterSlot.FFilter); }
  // True while a row waits for a busy workbook.
  bool WaitingForWorkbook() const { return FBusyRetry.isActive(); }

 private:
  void TrimRecentFiles();
  void NotifyBusy();
  void ShowBusyNotice();

  IUserDialogs& FDialogs;
  THandOver& FHandOver;
  QString FIniFileName;
  TAppFactory FAppFactory;
  std::function<void()> FStartInput;

  QString FCurFile;
  bool FIsCSV = false;
  std::unique_ptr<ISpreadsheetApp> FExcelApp;
  bool FExcelOpened = false;
  QString FLastXlsOpened;
  bool FNewXlsOpened = false;
  std::shared_ptr<TMessageFilter> FMessageFilter;
  TMessageFilterSlot FFilterSlot;
  QStringList FRecentList;

  QTimer FBusyRetry;
  QElapsedTimer FBusySince;
  QString FBusyText;     // the busy workbook's own message; empty for a busy application
  bool FBusyShown = false;
};

// START's file choice: the open dialog for a workbook when aOutput is exactly
// "Excel spreasheet", otherwise the save dialog for a text file. Empty when cancelled.
QString ChooseOutputFileName(IUserDialogs& aDialogs, const QString& aOutput);
