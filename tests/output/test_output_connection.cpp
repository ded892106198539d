// The output connection and the row writer, driven by a Qt event loop without a window.

#include "file_log.h"
#include "hand_over.h"
#include "message_filter.h"
#include "output_connection.h"
#include "output_test_util.h"
#include "profile_file.h"
#include "xlsx_workbook.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {

// Creates one QCoreApplication on first use, with static argc and argv because Qt keeps references
// to them for the application's lifetime; the timers and queued events in these tests need an
// application object.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_output";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until aDone holds or aMs have passed.
bool RunUntil(const std::function<bool()>& aDone, int aMs) {
  QDeadlineTimer deadline(aMs);
  while (!aDone() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return aDone();
}

// The real backend, with every call recorded.
class TRecordingApp : public ISpreadsheetApp {
 public:
  // Each call is recorded by name in the caller's list, which must outlive this object, and then
  // forwarded to a real TXlsxWorkbook so the file really changes.
  explicit TRecordingApp(QStringList& aLog) : FLog(aLog) {}
  void Open(const QString& aFileName) override {
    FLog << "Open";
    FReal.Open(aFileName);
  }
  bool MultiUserEditing() override {
    FLog << "MultiUserEditing";
    return FReal.MultiUserEditing();
  }
  void ExclusiveAccess() override {
    FLog << "ExclusiveAccess";
    FReal.ExclusiveAccess();
  }
  void Unprotect() override {
    FLog << "Unprotect";
    FReal.Unprotect();
  }
  void SetCutCopyMode(bool aValue) override {
    FLog << QStringLiteral("CutCopyMode=%1").arg(aValue);
    FReal.SetCutCopyMode(aValue);
  }
  void SetValue(int aRow, int aColumn, const QString& aValue) override {
    // Only the first SetValue of a consecutive run is logged, so writing a whole row shows up as
    // one "SetValue(row,col..)" entry naming the first cell.
    if (FLog.isEmpty() || !FLog.last().startsWith(QStringLiteral("SetValue")))
      FLog << QStringLiteral("SetValue(%1,%2..)").arg(aRow).arg(aColumn);
    FReal.SetValue(aRow, aColumn, aValue);
  }
  void SetVisible(bool aValue) override {
    FLog << QStringLiteral("Visible=%1").arg(aValue);
    FReal.SetVisible(aValue);
  }
  void Quit() override {
    FLog << "Quit";
    // With FFailQuit set the call is logged and then fails before the workbook's own Quit runs.
    if (FFailQuit) throw EOutputError(QStringLiteral("The application has gone."));
    FReal.Quit();
  }
  void CommitRow() override {
    FLog << "CommitRow";
    FReal.CommitRow();
  }
  bool FFailQuit = false;

 private:
  QStringList& FLog;
  TXlsxWorkbook FReal;
};

class OutputConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before the connection creates its timer.
    App();
    // The file log goes under the temporary directory; LogText reads the files it leaves in
    // app/log.
    InitFileLog(FDir.filePath(QStringLiteral("app")).toStdString());
    FConn = std::make_unique<TOutputConnection>(FDialogs, FHandOver, Path(QStringLiteral("VAVIzivSettings.ini")),
                                                [this] {
                                                  // The factory counts each start and keeps a raw
                                                  // pointer to the backend whose ownership it hands to
                                                  // the connection, so a test can set FFailQuit on
                                                  // that instance.
                                                  ++FAppsStarted;
                                                  auto app = std::make_unique<TRecordingApp>(FCalls);
                                                  FLastApp = app.get();
                                                  return app;
                                                });
    // Counts each start of input; it stays 0 in the tests where PrepareOutput fails.
    FConn->SetStartInput([this] { ++FStartInputs; });
  }

  QString Path(const QString& aName) const { return FDir.filePath(aName); }

  // The scoring side's hand-over: put the lines, arm the timer, wait for the row to advance.
  bool HandOver(const QStringList& aLines, int aMs = 3000) {
    // The row is read before Put, and success means it advanced by exactly one; a failed write or
    // a timeout returns false.
    const int row = FHandOver.CurRow();
    FHandOver.Put(aLines);
    FConn->ArmWriter();
    return RunUntil([&] { return FHandOver.CurRow() != row || FHandOver.WriteFailed(); }, aMs) &&
           FHandOver.CurRow() == row + 1;
  }

  QString LogText() {
    QString all;
    for (const QFileInfo& f : QDir(FDir.filePath(QStringLiteral("app/log"))).entryInfoList(QDir::Files))
      all += QString::fromUtf8(ReadAll(f.filePath()));
    return all;
  }

  QTemporaryDir FDir;
  TRecordingDialogs FDialogs;
  THandOver FHandOver;
  QStringList FCalls;
  int FAppsStarted = 0;
  TRecordingApp* FLastApp = nullptr;
  int FStartInputs = 0;
  // Declared last so it is destroyed first, before the hand-over, dialogs and directory it refers
  // to.
  std::unique_ptr<TOutputConnection> FConn;
};

TEST_F(OutputConnectionTest, FileChoiceFollowsTheOutputSetting) {
  // The open-dialog call as TRecordingDialogs records it: kind, title, filter pairs and a trailing
  // value, separated by '|'.
  const QString open =
      QStringLiteral("open|Select an Excel file|Excel Files (*.xls)|*.xls|Excel Macro Files (*.xlsm)|*.xlsm|Excelx Files "
                     "(*.xlsx)|*.xlsx|2");
  const QString save = QStringLiteral("save||CSV Files (*.csv)|*.csv|csv");
  const struct {
    QString FOutput;
    QString FCall;
  } cases[] = {{QStringLiteral("Excel spreasheet"), open},
               {QStringLiteral("Text file (csv)"), save},
               {QString(), save},
               {QStringLiteral("Excel spreadsheet"), save},
               {QStringLiteral("excel spreasheet"), save}};
  // Only the exact setting "Excel spreasheet", spelled so, picks the open dialog; the corrected
  // spelling, another letter case and an empty setting all fall back to the CSV save dialog. With
  // no answer set, every dialog gives an empty name.
  for (const auto& c : cases) {
    FDialogs.FCalls.clear();
    EXPECT_EQ(ChooseOutputFileName(FDialogs, c.FOutput), QString());
    EXPECT_EQ(FDialogs.FCalls, QStringList{c.FCall}) << c.FOutput.toStdString();
  }
  // Cancelled: nothing opened, nothing started, no message.
  EXPECT_FALSE(FConn->ChooseOutputFile(QStringLiteral("Excel spreasheet")));
  EXPECT_TRUE(FConn->CurFile().isEmpty());
  EXPECT_EQ(FStartInputs, 0);
  EXPECT_TRUE(FDialogs.FMessages.empty());
}

TEST_F(OutputConnectionTest, PrepareOutputRefusesWithoutFile) {
  // Without an opened file PrepareOutput shows one information message with an OK button and does
  // not start input.
  FConn->PrepareOutput();
  ASSERT_EQ(FDialogs.FMessages.size(), 1u);
  EXPECT_EQ(FDialogs.FMessages[0].FText, "Excel file must be open before scanning can start.");
  EXPECT_EQ(FDialogs.FMessages[0].FKind, TMsgKind::mkInformation);
  EXPECT_EQ(FDialogs.FMessages[0].FButtons, TMsgButtons::mbOK);
  EXPECT_EQ(FStartInputs, 0);
}

TEST_F(OutputConnectionTest, WorkbookRunWritesFromRowOne) {
  const QString path = Path(QStringLiteral("run.xlsx"));
  // The "protected" fixture has one sheet, "Sheet", whose A1 already holds a value.
  MakeFixture(QStringLiteral("protected"), path);
  FDialogs.FAnswer = path;
  // Choosing a file opens it and runs PrepareOutput at once, so input starts, the row is 1 and
  // NewXlsOpened is already cleared.
  ASSERT_TRUE(FConn->ChooseOutputFile(QStringLiteral("Excel spreasheet")));
  EXPECT_TRUE(FConn->ExcelOpened());
  EXPECT_TRUE(FConn->FilterRegistered());
  EXPECT_FALSE(FConn->IsCSV());
  EXPECT_EQ(FConn->LastXlsOpened(), path);
  EXPECT_FALSE(FConn->NewXlsOpened()) << "consumed by PrepareOutput";
  EXPECT_EQ(FConn->CurRow(), 1);
  EXPECT_EQ(FStartInputs, 1);
  // Opening order: open, check for shared editing, show the application, remove protection;
  // ExclusiveAccess is absent because this workbook is not shared.
  EXPECT_EQ(FCalls, (QStringList{"Open", "MultiUserEditing", "Visible=1", "Unprotect"}));
  // The writer timer is idle until armed and ticks every 250 ms.
  EXPECT_FALSE(FConn->tmrInputVal.isActive());
  EXPECT_EQ(FConn->tmrInputVal.interval(), 250);

  FCalls.clear();
  ASSERT_TRUE(HandOver(Lines(10)));
  // One write turns cut-copy mode off, sets the row's cells, then commits once; afterwards nothing
  // is pending and the timer has stopped.
  EXPECT_EQ(FCalls, (QStringList{"CutCopyMode=0", "SetValue(1,1..)", "CommitRow"}));
  EXPECT_FALSE(FHandOver.Pending());
  EXPECT_FALSE(FConn->tmrInputVal.isActive());
  // Lines(70, "M") gives M1 to M70, running past column 66 up to BR; the empty hand-over still
  // writes 66 blanks on row 3.
  ASSERT_TRUE(HandOver(Lines(70, QStringLiteral("M"))));
  ASSERT_TRUE(HandOver({}));

  // A later START keeps the row.
  FConn->PrepareOutput();
  // Three rows were written, so the next START keeps row 4 instead of going back to 1.
  EXPECT_EQ(FConn->CurRow(), 4);
  EXPECT_EQ(FStartInputs, 2);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Write to Xls")));

  const QJsonObject dump = DumpWorkbook(path);
  const QJsonObject cells = dump[QStringLiteral("cells")].toObject()[QStringLiteral("Sheet")].toObject();
  EXPECT_FALSE(dump[QStringLiteral("protected")].toObject()[QStringLiteral("Sheet")].toBool());
  EXPECT_EQ(cells[QStringLiteral("A1")].toString(), "L1") << "row 1 is overwritten";
  EXPECT_EQ(cells[QStringLiteral("J1")].toString(), "L10");
  EXPECT_EQ(cells[QStringLiteral("K1")].toString(), " ");
  EXPECT_EQ(cells[QStringLiteral("BN1")].toString(), " ");
  EXPECT_EQ(cells[QStringLiteral("BR2")].toString(), "M70");
  EXPECT_EQ(cells[QStringLiteral("A3")].toString(), " ");
  EXPECT_EQ(cells[QStringLiteral("BN3")].toString(), " ");
  // Row 1 holds 10 values and 56 blanks, row 2 holds 70 values, and row 3 holds 66 blanks; a total
  // of 202 shows that the fixture's own cell lay inside row 1.
  EXPECT_EQ(cells.size(), 66 + 70 + 66);

  // The next run opens the same workbook and starts at row 1 again.
  THandOver nextHandOver;
  // A second connection with the default backend factory: opening the same workbook and preparing
  // puts its row back at 1, not after the rows already there.
  TOutputConnection next(FDialogs, nextHandOver, Path(QStringLiteral("VAVIzivSettings.ini")));
  next.OpenFile(path);
  next.PrepareOutput();
  EXPECT_EQ(nextHandOver.CurRow(), 1);
}

TEST_F(OutputConnectionTest, CsvRunNeedsNoApplication) {
  const QString path = Path(QStringLiteral("Results.CSV"));
  // The ".CSV" extension is recognised regardless of case, so no backend is created and no message
  // filter is registered.
  FConn->OpenFile(path);
  EXPECT_TRUE(FConn->IsCSV());
  EXPECT_EQ(FAppsStarted, 0);
  EXPECT_FALSE(FConn->FilterRegistered());
  EXPECT_FALSE(QFile::exists(path)) << "the writer creates the file";
  FConn->PrepareOutput();
  // A CSV run starts at row 0 and each written record adds one.
  EXPECT_EQ(FConn->CurRow(), 0);
  EXPECT_EQ(FStartInputs, 1);
  ASSERT_TRUE(HandOver({"p1", "AB"}));
  ASSERT_TRUE(HandOver({"p2"}));
  EXPECT_EQ(FConn->CurRow(), 2);
  QByteArrayList first{"p1", "AB"}, second{"p2"};
  while (first.size() < 66) first << " ";
  while (second.size() < 66) second << " ";
  // Each record is padded to 66 fields, and the two are joined by one carriage return.
  EXPECT_EQ(ReadAll(path), first.join(';') + "\r" + second.join(';'));
  EXPECT_TRUE(LogText().contains(QStringLiteral("Write to CSV")));
}

TEST_F(OutputConnectionTest, ScoringThreadHandsPagesOver) {
  // The scoring side's loop: put a page, arm the writer, poll the row every 250 ms.
  const QString path = Path(QStringLiteral("thread.csv"));
  FConn->OpenFile(path);
  FConn->PrepareOutput();
  // Atomic because the scoring thread writes it while the main thread reads it inside RunUntil.
  std::atomic<int> written{0};
  // The scoring loop runs on its own thread while the main thread's event loop runs the writer;
  // each page waits up to 40 rounds of 250 ms, 10 seconds, for the row to advance.
  std::thread scorer([&] {
    for (int page = 1; page <= 3; ++page) {
      const int row = FHandOver.CurRow();
      FHandOver.Put({QStringLiteral("page%1").arg(page)});
      FConn->ArmWriter();
      for (int round = 0; round < 40 && FHandOver.CurRow() == row; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (FHandOver.CurRow() == row + 1) ++written;
    }
  });
  // The whole run gets 15 seconds, and join follows regardless so the thread has ended before the
  // test does.
  RunUntil([&] { return written == 3; }, 15000);
  scorer.join();
  EXPECT_EQ(written, 3);
  QByteArrayList records;
  for (int page = 1; page <= 3; ++page) {
    QByteArrayList fields{"page" + QByteArray::number(page)};
    while (fields.size() < 66) fields << " ";
    records << fields.join(';');
  }
  EXPECT_EQ(ReadAll(path), records.join('\r'));
}

TEST_F(OutputConnectionTest, FailedOpenLeavesNoOutputFile) {
  const QString text = Path(QStringLiteral("results.txt"));
  WriteAll(text, "not a workbook");
  // A name without .csv goes to the backend factory, which starts once; the failed open leaves no
  // current file and no entry in the recent list.
  EXPECT_THROW(FConn->OpenFile(text), EOutputError) << "a name without .csv goes to the spreadsheet application";
  EXPECT_EQ(FAppsStarted, 1);
  EXPECT_TRUE(FConn->CurFile().isEmpty());
  EXPECT_TRUE(FConn->RecentList().isEmpty());
  EXPECT_FALSE(FConn->ExcelOpened());

  const QString pw = Path(QStringLiteral("pw.xlsx"));
  MakeFixture(QStringLiteral("protected"), pw, QStringLiteral("secret"));
  // A password-protected sheet opens, but PrepareOutput fails at removing protection, before the
  // start row is set or input is started.
  FConn->OpenFile(pw);
  EXPECT_THROW(FConn->PrepareOutput(), EOutputError);
  EXPECT_EQ(FStartInputs, 0);
  EXPECT_EQ(FConn->CurRow(), 0) << "the start row is not set when unprotecting fails";
}

TEST_F(OutputConnectionTest, FailedWriteKeepsTheResultAndStopsTheWait) {
  const QString sub = Path(QStringLiteral("ro"));
  QDir().mkpath(sub);
  const QString path = sub + QStringLiteral("/ro.xlsx");
  MakeFixture(QStringLiteral("basic"), path);
  FConn->OpenFile(path);
  FConn->PrepareOutput();
  const QByteArray before = ReadAll(path);
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0444), 0);

  // HandOver returns false because WriteFailed ends its wait; the same lines stay pending for the
  // scoring side to hand over again, the row stays 1, one error names the read-only state, and the
  // timer is not rearmed.
  EXPECT_FALSE(HandOver(Lines(5)));
  EXPECT_TRUE(FHandOver.WriteFailed());
  EXPECT_TRUE(FHandOver.Pending());
  EXPECT_EQ(FHandOver.Lines(), Lines(5));
  EXPECT_EQ(FConn->CurRow(), 1);
  ASSERT_EQ(FDialogs.FErrors.size(), 1);
  EXPECT_TRUE(FDialogs.FErrors[0].contains(QStringLiteral("read-only"))) << FDialogs.FErrors[0].toStdString();
  EXPECT_FALSE(FConn->tmrInputVal.isActive()) << "nothing retries by itself";
  EXPECT_EQ(ReadAll(path), before);

  // The problem is gone; the scoring side hands the same result over again.
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
  // Once the permission is restored the same five lines go in, and E1 holds the fifth.
  ASSERT_TRUE(HandOver(Lines(5)));
  EXPECT_FALSE(FHandOver.WriteFailed());
  const QJsonObject cells = DumpWorkbook(path)[QStringLiteral("cells")].toObject()[QStringLiteral("Results")].toObject();
  EXPECT_EQ(cells[QStringLiteral("E1")].toString(), "L5");

  // A CSV file in a missing folder fails the same way.
  THandOver csvHandOver;
  // This connection shares FDialogs, so its error makes two in total.
  TOutputConnection csv(FDialogs, csvHandOver, Path(QStringLiteral("VAVIzivSettings.ini")));
  csv.OpenFile(Path(QStringLiteral("gone/out.csv")));
  csvHandOver.Put({"x"});
  // The timer handler is called directly, without PrepareOutput or the event loop; the folder does
  // not exist, so the write fails and the row stays 0.
  csv.tmrInputValTimer();
  EXPECT_TRUE(csvHandOver.WriteFailed());
  EXPECT_TRUE(csvHandOver.Pending());
  EXPECT_EQ(csvHandOver.CurRow(), 0);
  EXPECT_EQ(FDialogs.FErrors.size(), 2);
}

TEST_F(OutputConnectionTest, BusyWorkbookWaitsWithOneMessage) {
  const QString path = Path(QStringLiteral("busy.xlsx"));
  MakeFixture(QStringLiteral("basic"), path);
  FConn->OpenFile(path);
  FConn->PrepareOutput();
  const QString lock = Path(QStringLiteral(".~lock.busy.xlsx#"));
  // A lock file beside the workbook naming another host marks the workbook as held.
  WriteAll(lock, "Ada Lovelace,ada,calc-host-elsewhere,16.12.2026 21:00,file:///x;");

  // In 2600 ms the 250 ms timer tries many times; the row does not advance, no error is shown and
  // WriteFailed stays false, since a held workbook is waited on rather than failed.
  EXPECT_FALSE(HandOver(Lines(3), 2600)) << "the row waits";
  EXPECT_TRUE(FConn->WaitingForWorkbook());
  EXPECT_FALSE(FHandOver.WriteFailed());
  EXPECT_TRUE(FDialogs.FErrors.isEmpty());
  ASSERT_EQ(FDialogs.FMessages.size(), 1u) << "one message, not one per retry";
  EXPECT_EQ(FDialogs.FMessages[0].FKind, TMsgKind::mkWarning);
  EXPECT_TRUE(FDialogs.FMessages[0].FText.contains(path));
  // The warning names the holder as the lock's name and host joined by " on ".
  EXPECT_TRUE(FDialogs.FMessages[0].FText.contains(QStringLiteral("Ada Lovelace on calc-host-elsewhere")));

  // Once the lock is gone, a later timer round writes the waiting row without another message.
  QFile::remove(lock);
  ASSERT_TRUE(RunUntil([&] { return FConn->CurRow() == 2; }, 2600));
  EXPECT_FALSE(FConn->WaitingForWorkbook());
  EXPECT_EQ(FDialogs.FMessages.size(), 1u);
  const QJsonObject cells = DumpWorkbook(path)[QStringLiteral("cells")].toObject()[QStringLiteral("Results")].toObject();
  EXPECT_EQ(cells[QStringLiteral("C1")].toString(), "L3");
}

TEST_F(OutputConnectionTest, RecentListAndExitSteps) {
  const QString ini = Path(QStringLiteral("VAVIzivSettings.ini"));
  // Recent1 is blank and Recent10 is not loaded, so only two entries come in; Recent10 stays in
  // the file untouched.
  WriteAll(ini, "[2RIR]\nRecent0=/old/a.csv\nRecent1=\nRecent2=/old/B.xlsx\nRecent10=/left/alone.csv\n");
  FConn->LoadRecentFiles();
  EXPECT_EQ(FConn->RecentList(), (QStringList{"/old/a.csv", "/old/B.xlsx"}));
  // A path equal to an entry apart from letter case replaces it, and the new spelling moves to the
  // end.
  FConn->AddRecentFile(QStringLiteral("/OLD/A.CSV"));
  EXPECT_EQ(FConn->RecentList(), (QStringList{"/old/B.xlsx", "/OLD/A.CSV"})) << "moved to the end, case ignored";
  for (int i = 0; i < 9; ++i) FConn->AddRecentFile(QStringLiteral("/new/f%1.csv").arg(i));
  const QString book = Path(QStringLiteral("exit.xlsx"));
  MakeFixture(QStringLiteral("basic"), book);
  FConn->OpenFile(book);
  // Two loaded, nine added and the opened workbook make 12 entries in memory.
  ASSERT_EQ(FConn->RecentList().size(), 12);

  QStringList order;
  FCalls.clear();
  // Close hands the settings file to the callback before the application quits, then calls Quit
  // once and revokes the message filter.
  FConn->Close([&](TProfileFile& aIni) {
    order << "settings";
    EXPECT_EQ(FCalls, QStringList{}) << "settings are saved before the application quits";
    aIni.WriteString(QStringLiteral("Main"), QStringLiteral("PageWidth"), QStringLiteral("8.5"));
  });
  EXPECT_EQ(order, QStringList{"settings"});
  EXPECT_EQ(FCalls, QStringList{"Quit"});
  EXPECT_FALSE(FConn->FilterRegistered());

  const TProfileFile file(ini);
  QStringList saved;
  // Ten entries are saved as Recent0 to Recent9, dropping /old/B.xlsx and /OLD/A.CSV, while
  // Recent10 keeps the value it had.
  for (int i = 0; i < 11; ++i) saved << file.ReadString(QStringLiteral("2RIR"), QStringLiteral("Recent%1").arg(i));
  // The two oldest of the 12 entries are dropped.
  QStringList expected;
  for (int i = 0; i < 9; ++i) expected << QStringLiteral("/new/f%1.csv").arg(i);
  expected << book << "/left/alone.csv";
  EXPECT_EQ(saved, expected);
  // The section written as "Main" reads back as "MAIN", so section names match regardless of case.
  EXPECT_EQ(file.ReadString(QStringLiteral("MAIN"), QStringLiteral("PageWidth")), "8.5");
}

TEST_F(OutputConnectionTest, QuitFailureKeepsTheFilter) {
  const QString book = Path(QStringLiteral("quit.xlsx"));
  MakeFixture(QStringLiteral("basic"), book);
  FConn->OpenFile(book);
  FLastApp->FFailQuit = true;
  // When Quit throws, its message is shown as an error and the filter stays registered; the recent
  // list had already been saved.
  FConn->Close({});
  EXPECT_TRUE(FConn->FilterRegistered());
  EXPECT_EQ(FDialogs.FErrors, QStringList{"The application has gone."});
  EXPECT_NE(TProfileFile(Path(QStringLiteral("VAVIzivSettings.ini"))).ReadString(QStringLiteral("2RIR"), QStringLiteral("Recent0")),
            QString()) << "the recent list was written before";

  // With text output no Quit is made.
  THandOver h;
  QStringList calls;
  // A CSV connection never calls its factory, so there is no backend to quit.
  TOutputConnection csv(FDialogs, h, Path(QStringLiteral("other.ini")), [&] { return std::make_unique<TRecordingApp>(calls); });
  csv.OpenFile(Path(QStringLiteral("a.csv")));
  csv.Close({});
  EXPECT_TRUE(calls.isEmpty());
}

TEST(MessageFilterTest, RetriesBusyCallsEvery2000Ms) {
  bool opened = false;
  int notices = 0;
  // The first callback tells whether the workbook is open; the second is called once per notice.
  TMessageFilter filter([&] { return opened; }, [&] { ++notices; });
  // An incoming call is answered with 0 and a pending message with 2.
  EXPECT_EQ(filter.HandleInComingCall(0, 0, 0, nullptr), 0u);
  EXPECT_EQ(filter.MessagePending(0, 0, 0), 2u);
  // Reject type 2 is retried after 2000 ms, with no notice while the workbook is not open.
  EXPECT_EQ(filter.RetryRejectedCall(0, 0, 2), 2000);
  EXPECT_EQ(notices, 0) << "no message before the workbook is open";
  opened = true;
  // Once the workbook is open, a retry gives one notice whatever the elapsed count; types 1 and 0
  // return -1 and raise no notice.
  EXPECT_EQ(filter.RetryRejectedCall(0, 999999, 2), 2000);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(filter.RetryRejectedCall(0, 0, 1), -1);
  EXPECT_EQ(filter.RetryRejectedCall(0, 0, 0), -1);
  EXPECT_EQ(notices, 1);

  TMessageFilterSlot slot;
  // RegisterFilter stores a separate object in the slot that still shares the callbacks, so its
  // retry raises the notice count to 2; RevokeFilter empties the slot.
  filter.RegisterFilter(slot);
  ASSERT_TRUE(slot.FFilter);
  EXPECT_NE(slot.FFilter.get(), &filter);
  EXPECT_EQ(slot.FFilter->RetryRejectedCall(0, 0, 2), 2000);
  EXPECT_EQ(notices, 2);
  TMessageFilter::RevokeFilter(slot);
  EXPECT_FALSE(slot.FFilter);
}

TEST_F(OutputConnectionTest, BusyApplicationShowsTheCellEditMessage) {
  // A backend that reports a busy application without a workbook message of its own.
  class TBusyOnce : public TRecordingApp {
   public:
    using TRecordingApp::TRecordingApp;
    void CommitRow() override {
      // Post-decrement: the first commit sees 1 and throws EWorkbookBusy with empty texts, and the
      // second sees 0 and writes.
      if (FBusy-- > 0) throw EWorkbookBusy(QString(), QString());
      TRecordingApp::CommitRow();
    }
    int FBusy = 1;
  };
  QStringList calls;
  THandOver h;
  TOutputConnection conn(FDialogs, h, Path(QStringLiteral("x.ini")), [&] { return std::make_unique<TBusyOnce>(calls); });
  const QString path = Path(QStringLiteral("cell.xlsx"));
  MakeFixture(QStringLiteral("basic"), path);
  conn.OpenFile(path);
  conn.PrepareOutput();
  h.Put({"x"});
  // The timer is started directly instead of through ArmWriter.
  conn.tmrInputVal.start();
  ASSERT_TRUE(RunUntil([&] { return h.CurRow() == 2; }, 3000));
  ASSERT_EQ(FDialogs.FMessages.size(), 1u);
  // A busy error with no holder text shows this fixed error once, and the row is then retried and
  // written.
  EXPECT_EQ(FDialogs.FMessages[0].FText, "Unable to write data into Excel.\n\rPlease exit the open cell.");
  EXPECT_EQ(FDialogs.FMessages[0].FKind, TMsgKind::mkError);
}

}  // namespace
