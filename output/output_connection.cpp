/*
 * Owns a run's output file and writes the result rows that the scoring side hands over. OpenFile
 * records a CSV name or opens a workbook in a new application with a new message filter.
 * PrepareOutput unprotects the workbook, sets row 1 for a newly chosen workbook and starts input.
 * tmrInputValTimer writes the pending lines at THandOver's current row, then clears them and
 * advances. A busy workbook is retried on FBusyRetry after the filter's delay; any other error
 * reports failure and leaves the row pending. Close saves the settings and the recent list, quits
 * the application and revokes the filter.
 */
#include "output_connection.h"

#include "csv_output.h"
#include "file_log.h"
#include "profile_file.h"
#include "settings.h"
#include "user_dialogs.h"
#include "xlsx_workbook.h"

namespace {

const QString KRecentSection = QStringLiteral("2RIR");
constexpr int KRecentCount = 10;
const QString KExcelBusyText = QStringLiteral("Unable to write data into Excel.\n\rPlease exit the open cell.");

}  // namespace

QString ChooseOutputFileName(IUserDialogs& aDialogs, const QString& aOutput) {
  // An exact, case-sensitive comparison; every other Output value, empty included, gets the CSV
  // save dialog.
  if (aOutput == SettingsValues::ExcelOutput)
    return aDialogs.OpenFileDlg(
        QStringLiteral("Select an Excel file"),
        QStringLiteral("Excel Files (*.xls)|*.xls|Excel Macro Files (*.xlsm)|*.xlsm|Excelx Files (*.xlsx)|*.xlsx"), 2);
  return aDialogs.SaveFileDlg(QString(), QStringLiteral("CSV Files (*.csv)|*.csv"), QStringLiteral("csv"));
}

TOutputConnection::TOutputConnection(IUserDialogs& aDialogs, THandOver& aHandOver, QString aIniFileName,
                                     TAppFactory aAppFactory, QObject* aParent)
    : QObject(aParent),
      FDialogs(aDialogs),
      FHandOver(aHandOver),
      FIniFileName(std::move(aIniFileName)),
      FAppFactory(std::move(aAppFactory)) {
  // An empty factory is replaced, so OpenFile always has one to call.
  if (!FAppFactory) FAppFactory = [] { return std::make_unique<TXlsxWorkbook>(); };
  tmrInputVal.setInterval(250);
  // The timer starts stopped and runs only after ArmWriter; tmrInputValTimer stops it first, so
  // one arming writes one row.
  tmrInputVal.stop();
  connect(&tmrInputVal, &QTimer::timeout, this, &TOutputConnection::tmrInputValTimer);
  FBusyRetry.setSingleShot(true);
  // The busy retry runs the same writer slot once, after the filter's delay.
  connect(&FBusyRetry, &QTimer::timeout, this, &TOutputConnection::tmrInputValTimer);
}

TOutputConnection::~TOutputConnection() = default;

void TOutputConnection::OpenFile(const QString& FileName) {
  FIsCSV = FileName.toLower().endsWith(QLatin1String(".csv"));
  if (!FIsCSV) {
    // FExcelOpened stays false during Open, so a call rejected while opening is retried without
    // the busy notice.
    FExcelOpened = false;
    // The callbacks capture this; RegisterFilter builds the slot's filter from the same two
    // callbacks.
    FMessageFilter = std::make_shared<TMessageFilter>([this] { return FExcelOpened; }, [this] { NotifyBusy(); });
    FMessageFilter->RegisterFilter(FFilterSlot);
    // A new application each time; the previous one is let go.
    FExcelApp = FAppFactory();
    // An exception from here on leaves FCurFile and the recent list unchanged, since both are set
    // only at the end.
    FExcelApp->Open(FileName);
    if (FExcelApp->MultiUserEditing()) FExcelApp->ExclusiveAccess();
    // Only a different name, compared case-sensitively, counts as new; reopening the same name
    // keeps the current row, so writing continues where it stopped.
    if (FileName != FLastXlsOpened) {
      FLastXlsOpened = FileName;
      FNewXlsOpened = true;
    }
    FExcelApp->SetVisible(true);
    FExcelOpened = true;
  }
  FCurFile = FileName;
  AddRecentFile(FileName);
}

void TOutputConnection::PrepareOutput() {
  // Without an output file the user is told and StartInput is not called.
  if (FCurFile.isEmpty()) {
    FDialogs.MessageDlg(QStringLiteral("Excel file must be open before scanning can start."), TMsgKind::mkInformation,
                        TMsgButtons::mbOK);
    return;
  }
  if (!FIsCSV) {
    FExcelApp->Unprotect();
    if (FNewXlsOpened) {
      FHandOver.SetCurRow(1);
      FNewXlsOpened = false;
    }
  }
  if (FStartInput) FStartInput();
}

bool TOutputConnection::ChooseOutputFile(const QString& aOutput) {
  const QString fileName = ChooseOutputFileName(FDialogs, aOutput);
  if (fileName.isEmpty()) return false;
  OpenFile(fileName);
  PrepareOutput();
  return true;
}

void TOutputConnection::AddRecentFile(const QString& FileName) {
  for (qsizetype i = 0; i < FRecentList.size(); ++i)
    if (FRecentList.at(i).compare(FileName, Qt::CaseInsensitive) == 0) {
      FRecentList.removeAt(i);
      break;
    }
  FRecentList.append(FileName);
}

void TOutputConnection::LoadRecentFiles() {
  const TProfileFile ini(FIniFileName);
  // Reads Recent0 to Recent9 in order, skipping empty values; each append makes the later key
  // newer, and duplicates keep their last position.
  for (int i = 0; i < KRecentCount; ++i) {
    const QString value = ini.ReadString(KRecentSection, QStringLiteral("Recent%1").arg(i), QString());
    if (!value.isEmpty()) AddRecentFile(value);
  }
}

void TOutputConnection::TrimRecentFiles() {
  while (FRecentList.size() > KRecentCount) FRecentList.removeFirst();
}

void TOutputConnection::Close(const std::function<void(TProfileFile&)>& aSaveSettings) {
  // Both timers stop first, so the writer does not run during shutdown.
  tmrInputVal.stop();
  FBusyRetry.stop();
  TrimRecentFiles();
  try {
    TProfileFile ini(FIniFileName);
    if (aSaveSettings) aSaveSettings(ini);
    // Keys run from Recent0, the oldest, upward, the order LoadRecentFiles reads them back in.
    for (qsizetype i = 0; i < FRecentList.size(); ++i)
      ini.WriteString(KRecentSection, QStringLiteral("Recent%1").arg(i), FRecentList.at(i));
  } catch (const std::exception& e) {
    FDialogs.ShowError(QString::fromUtf8(e.what()));
  }
  // Quit only for an opened workbook; a Quit failure returns before the filter is revoked.
  if (!FCurFile.isEmpty() && !FIsCSV && FExcelApp) {
    try {
      FExcelApp->Quit();
    } catch (const std::exception& e) {
      // The filter stays; the program exits all the same.
      FDialogs.ShowError(QString::fromUtf8(e.what()));
      return;
    }
  }
  TMessageFilter::RevokeFilter(FFilterSlot);
}

void TOutputConnection::NotifyBusy() {
  // Shown from the event loop, so that the retry timer runs while the message is on screen.
  QTimer::singleShot(0, this, &TOutputConnection::ShowBusyNotice);
}

void TOutputConnection::ShowBusyNotice() {
  if (FBusyText.isEmpty()) {
    FDialogs.MessageDlg(KExcelBusyText, TMsgKind::mkError, TMsgButtons::mbOK);
    return;
  }
  // A busy workbook is announced once, not at every retry.
  if (FBusyShown || !FBusyRetry.isActive()) return;
  FBusyShown = true;
  FDialogs.MessageDlg(FBusyText, TMsgKind::mkWarning, TMsgButtons::mbOK);
}

void TOutputConnection::ArmWriter() {
  // A QTimer must be started on its own thread, so the start is queued to the main thread instead
  // of being called from the scoring thread.
  QMetaObject::invokeMethod(&tmrInputVal, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void TOutputConnection::tmrInputValTimer() {
  tmrInputVal.stop();
  FBusyRetry.stop();
  // The lines are copied under the hand-over's lock; the scoring side puts new ones only once none
  // are pending.
  const QStringList lines = FHandOver.Lines();
  try {
    if (!FIsCSV) {
      FileLog().WriteLog("Write to Xls");
      if (!FExcelApp) throw EOutputError(QStringLiteral("No workbook is open."));
      FExcelApp->SetCutCopyMode(false);
      // The row comes from THandOver and advances only after a successful commit, so a failed row
      // is rewritten at the same row.
      const int row = FHandOver.CurRow();
      for (qsizetype i = 0; i < lines.size(); ++i) FExcelApp->SetValue(row, static_cast<int>(i) + 1, lines.at(i));
      for (int c = static_cast<int>(lines.size()) + 1; c <= ResultColumnCount; ++c)
        FExcelApp->SetValue(row, c, QStringLiteral(" "));
      FExcelApp->CommitRow();
    } else {
      FileLog().WriteLog("Write to CSV");
      AppendCsvRecord(FCurFile, lines);
    }
  } catch (const EWorkbookBusy& e) {
    // FBusySince starts at the first busy failure of a row and keeps running across retries, so
    // the filter is given the total wait in milliseconds.
    if (FBusyText.isEmpty()) FBusySince.start();
    FBusyText = e.Message();
    // Without a registered filter (CSV output, or after Close) the delay is -1 and the row fails
    // at once; a registered filter returns 2000 for this reject type.
    const qint32 delay = FFilterSlot.FFilter
                             ? FFilterSlot.FFilter->RetryRejectedCall(0, static_cast<quint32>(FBusySince.elapsed()),
                                                                      TMessageFilter::SERVERCALL_RETRYLATER)
                             : -1;
    if (delay >= 0) {
      FBusyRetry.start(delay);
      return;
    }
    FBusyText.clear();
    FBusyShown = false;
    // Failure is reported before the modal dialog, so the scoring side stops waiting while the
    // message is on screen.
    FHandOver.ReportFailure();
    FDialogs.ShowError(e.Message());
    return;
  } catch (const std::exception& e) {
    FBusyText.clear();
    FBusyShown = false;
    // Nothing is cleared and the row stays where it is; the scoring side stops waiting and
    // hands the same result over again at the next START.
    FHandOver.ReportFailure();
    FDialogs.ShowError(QString::fromUtf8(e.what()));
    return;
  }
  // Clear precedes Advance so the next Put finds nothing pending; Advance comes last because the
  // scoring side polls CurRow to learn that the row is done.
  FBusyText.clear();
  FBusyShown = false;
  FHandOver.Clear();
  FHandOver.Advance();
}
