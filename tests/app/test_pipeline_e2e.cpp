// The folder pipeline end to end: a temporary image folder and program folder, the real
// scoring thread, real TIFF and PDF files, and a row writer on the main thread that keeps the
// hand-over contract. The first tests keep the hand-over's real rounds (250 ms, at least ten);
// the tests of the control flow shorten them.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "file_lock.h"
#include "file_log.h"
#include "pipeline_test_util.h"
#include "score_pipeline.h"
#include "score_thread.h"

namespace {

// Each test gets its own image folder and program folder under one temporary folder, and a real
// TScorePipeline wired to the test host and the hand-over.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTmp.isValid());
    FImg = FTmp.path() + "/images/";
    FApp = FTmp.path() + "/app/";
    ASSERT_TRUE(QDir().mkpath(FImg));
    ASSERT_TRUE(QDir().mkpath(FApp));
    FPipeline = std::make_unique<TScorePipeline>(FHost, FHandOver, FApp);
    FPipeline->SetSettings(SheetSettings());
  }
  // The pipeline is shut down first so that the scoring thread stops before the holder processes
  // are killed and the temporary folder is removed.
  void TearDown() override {
    FPipeline->Shutdown();
    for (QProcess* p : FHolders) {
      p->kill();
      p->waitForFinished();
      delete p;
    }
  }
  void ShortRounds() {
    // These rounds are much shorter than the real 250 ms ones, so the control-flow tests do not
    // spend seconds on each page.
    FPipeline->SetHandOverRounds(10, 2);
    FWriter.tmrInputVal.setInterval(5);
  }
  QString Done() const { return FImg + "DONE/"; }
  QString Proc() const { return FApp + "PROCESS/"; }
  void Drop(const QString& aName, const std::vector<std::string>& aMarks) {
    WriteSheets(FImg + aName, aMarks);
    // Dropped files are dated a minute back.
    SetFileTime(FImg + aName, -60);
  }
  void DropBytes(const QString& aName, const QByteArray& aBytes) {
    QFile f(FImg + aName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aBytes);
    f.close();
    SetFileTime(FImg + aName, -60);
  }
  // Another process opens the file for writing and keeps it open.
  void HoldOpen(const QString& aPath) {
    auto* p = new QProcess;
    // The shell opens the file for appending on descriptor 3 and then becomes sleep, which keeps
    // that descriptor, so the file stays open for writing for 120 s or until killed; the path
    // reaches the script as $0.
    p->start("sh", {"-c", "exec 3>>\"$0\"; exec sleep 120", aPath});
    ASSERT_TRUE(p->waitForStarted());
    FHolders.push_back(p);
    // The test waits until the probe really sees the holder, so later steps do not race the
    // process start.
    ASSERT_TRUE(WaitUntil([&] { return IsOpenForWriting(aPath.toStdString()); }, 5000));
  }
  void Release(const QString& aPath) {
    // Every holder is killed, not just the one for aPath; the test then waits until the file is no
    // longer open for writing.
    for (QProcess* p : FHolders) {
      p->kill();
      p->waitForFinished();
    }
    ASSERT_TRUE(WaitUntil([&] { return !IsOpenForWriting(aPath.toStdString()); }, 5000));
  }
  QStringList Row(const QString& aDoneName, const std::string& aMarks) {
    // An expected row is the page's full path in DONE followed by the engine's answer lines for
    // the marks.
    return QStringList{Done() + aDoneName} + ExpectedAnswers(aMarks);
  }
  size_t RowCount() const { return FWriter.Rows.size(); }

  QTemporaryDir FTmp;
  QString FImg, FApp;
  THandOver FHandOver;
  // Members are built in declaration order, and each of these takes the one before it by
  // reference, so this order must stay.
  TTestWriter FWriter{FHandOver};
  TTestHost FHost{FWriter};
  std::unique_ptr<TScorePipeline> FPipeline;
  std::vector<QProcess*> FHolders;
};

TEST_F(PipelineTest, CandidatesTravelThroughProcessToDoneInOrder) {
  // Of the files dropped here, only five are expected to be scored; a.jpg, sub/d.tif and the
  // 2000-byte tiny.tif must stay where they are, as the checks below show.
  Drop("b.tif", {"1:B"});
  Drop("A.tif", {"1:A"});
  WritePdfWithImg2pdf(FImg + "c.pdf", {"2:C"});
  SetFileTime(FImg + "c.pdf", -60);
  Drop("scan.Tiff", {"3:E"});
  Drop("SCAN.TIF", {"3:D"});
  Drop("a.jpg", {"1:A"});
  ASSERT_TRUE(QDir().mkpath(FImg + "sub"));
  WriteSheets(FImg + "sub/d.tif", {"1:A"});
  SetFileTime(FImg + "sub/d.tif", -60);
  DropBytes("tiny.tif", QByteArray(2000, 'x'));

  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> writtenAt;
  QObject::connect(&FWriter.tmrInputVal, &QTimer::timeout, [&] { writtenAt.push_back(clock.elapsed()); });
  // The folder is passed without its trailing slash here, while other tests pass it with one.
  FPipeline->StartInput(FImg.chopped(1));
  // Rows must be written in name order regardless of case, with uppercase first on a tie ("SCAN"
  // before "scan"); every page is filed as .TIF, including the one from c.pdf.
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 5 && FPipeline->WriteCount() == 5; }, 40000)) << RowCount();

  EXPECT_EQ(FWriter.Rows[0], Row("A.TIF", "1:A"));
  EXPECT_EQ(FWriter.Rows[1], Row("b.TIF", "1:B"));
  EXPECT_EQ(FWriter.Rows[2], Row("c.TIF", "2:C"));
  EXPECT_EQ(FWriter.Rows[3], Row("SCAN.TIF", "3:D"));
  EXPECT_EQ(FWriter.Rows[4], Row("scan.TIF", "3:E"));
  // Each page costs at least ten rounds of 250 ms in the hand-over.
  for (size_t i = 1; i < writtenAt.size(); ++i) EXPECT_GE(writtenAt[i] - writtenAt[i - 1], 2400) << i;

  // DONE ends with six files: the five page TIFFs plus the original c.PDF.
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(Proc()).isEmpty() && FilesIn(Done()).size() == 6; }, 5000));
  EXPECT_EQ(FilesIn(Done()), (QStringList{"A.TIF", "SCAN.TIF", "b.TIF", "c.PDF", "c.TIF", "scan.TIF"}));
  EXPECT_EQ(FilesIn(FImg), (QStringList{"a.jpg", "tiny.tif"}));
  EXPECT_TRUE(QFile::exists(FImg + "sub/d.tif"));
  EXPECT_EQ(FPipeline->ScoreCount(), 5);
  // Five pages give ten status updates, so two per page; the hourglass is shown once per page and
  // every show is matched by a restore.
  EXPECT_TRUE(WaitUntil([&] { return FHost.StatusUpdates == 10 && FHost.HourglassDepth == 0; }, 2000))
      << FHost.StatusUpdates << " " << FHost.HourglassDepth;
  EXPECT_EQ(FHost.HourglassShown, 5);
  EXPECT_FALSE(FPipeline->Thread().Ended());
}

TEST_F(PipelineTest, MultiPageFilesAreSplitIntoPageFiles) {
  Drop("batch.tif", {"1:A", "2:B", "3:C"});
  WritePdfWithImg2pdf(FImg + "exam.pdf", {"4:D", "5:E"});
  SetFileTime(FImg + "exam.pdf", -60);
  Drop("a.tiff", {"1:O"});

  FPipeline->StartInput(FImg);
  // Six rows come from three sources: a three-page TIFF, a two-page PDF and a one-page .tiff.
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 6; }, 40000)) << RowCount();
  ASSERT_EQ(RowCount(), 6u);
  EXPECT_EQ(FWriter.Rows[0], Row("a.TIF", "1:O"));
  EXPECT_EQ(FWriter.Rows[1], Row("batch001.TIF", "1:A"));
  EXPECT_EQ(FWriter.Rows[2], Row("batch002.TIF", "2:B"));
  EXPECT_EQ(FWriter.Rows[3], Row("batch003.TIF", "3:C"));
  EXPECT_EQ(FWriter.Rows[4], Row("exam001.TIF", "4:D"));
  EXPECT_EQ(FWriter.Rows[5], Row("exam002.TIF", "5:E"));
  // The pass files the last source and clears PROCESS after the last row has been written.
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(Done()).size() == 8 && FilesIn(Proc()).isEmpty(); }, 5000))
      << FilesIn(Done()).join(",").toStdString() << " / " << FilesIn(Proc()).join(",").toStdString();
  // The split sources are filed too, beside their numbered page files, so DONE holds eight files.
  EXPECT_EQ(FilesIn(Done()), (QStringList{"a.TIF", "batch.TIF", "batch001.TIF", "batch002.TIF", "batch003.TIF",
                                          "exam.PDF", "exam001.TIF", "exam002.TIF"}));
  EXPECT_TRUE(FilesIn(FImg).isEmpty());
}

TEST_F(PipelineTest, PdfsOfOtherProgramsAndBothPhotometricConventions) {
  ShortRounds();
  WritePdfWithImg2pdf(FTmp.path() + "/img2pdf.pdf", {"1:A", "2:B"});
  // Ghostscript rewrites the img2pdf PDF so that a PDF from a second producer is read.
  RunProgram("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + FImg + "gs.pdf",
                    FTmp.path() + "/img2pdf.pdf"});
  SetFileTime(FImg + "gs.pdf", -60);
  // The same kinds of pages are stored in both photometric conventions and as two gray pages;
  // every one must give the same answers as a black-and-white page.
  WriteMinIsBlackTiff(FImg + "minisblack.tif", Sheets({"3:C"}).front());
  SetFileTime(FImg + "minisblack.tif", -60);
  Drop("miniswhite.tif", {"4:D"});
  WriteSheets(FImg + "grey.tif", {"5:E", "1:F"}, pfGray);
  SetFileTime(FImg + "grey.tif", -60);

  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 6; }, 30000)) << RowCount();
  ASSERT_EQ(RowCount(), 6u);
  EXPECT_EQ(FWriter.Rows[0], Row("grey001.TIF", "5:E"));
  EXPECT_EQ(FWriter.Rows[1], Row("grey002.TIF", "1:F"));
  EXPECT_EQ(FWriter.Rows[2], Row("gs001.TIF", "1:A"));
  EXPECT_EQ(FWriter.Rows[3], Row("gs002.TIF", "2:B"));
  EXPECT_EQ(FWriter.Rows[4], Row("minisblack.TIF", "3:C"));
  EXPECT_EQ(FWriter.Rows[5], Row("miniswhite.TIF", "4:D"));
}

TEST_F(PipelineTest, UnreadableFilesGiveAnErrorRowAndTheRunGoesOn) {
  ShortRounds();
  // A little-endian TIFF header followed by junk, and a PDF header followed by junk: both must
  // fail to read.
  DropBytes("broken.tif", QByteArray("II*\0", 4) + QByteArray(5000, '\x11'));
  DropBytes("damaged.pdf", QByteArray("%PDF-1.4\n") + QByteArray(5000, 'q'));
  // A well-formed PDF whose page tree is empty, padded past the size limit.
  QByteArray empty =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
  // The padding is a PDF comment line, so the file stays well formed while its size grows.
  empty += "%" + QByteArray(3000, ' ') + "\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  DropBytes("empty.pdf", empty);
  WritePdfWithImg2pdf(FTmp.path() + "/open.pdf", {"1:A"});
  // With a user password set, the PDF cannot be opened without that password.
  RunProgram("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner",
                    "-sUserPassword=secret", "-sOutputFile=" + FImg + "locked.pdf", FTmp.path() + "/open.pdf"});
  SetFileTime(FImg + "locked.pdf", -60);
  Drop("zgood.tif", {"2:B"});

  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 5; }, 30000)) << RowCount();
  ASSERT_EQ(RowCount(), 5u);
  const char* names[] = {"broken.TIF", "damaged.PDF", "empty.PDF", "locked.PDF"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_GE(FWriter.Rows[i].size(), 3) << names[i];
    EXPECT_EQ(FWriter.Rows[i][0], Done() + names[i]);
    // An error row holds the DONE path, then "zzzz", then a non-empty message.
    EXPECT_EQ(FWriter.Rows[i][1], "zzzz");
    EXPECT_FALSE(FWriter.Rows[i][2].isEmpty());
  }
  EXPECT_TRUE(FWriter.Rows[2][2].contains("no pages")) << FWriter.Rows[2][2].toStdString();
  EXPECT_TRUE(FWriter.Rows[3][2].contains("password")) << FWriter.Rows[3][2].toStdString();
  EXPECT_EQ(FWriter.Rows[4], Row("zgood.TIF", "2:B"));
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(Done()).size() == 5 && FilesIn(Proc()).isEmpty(); }, 5000))
      << FilesIn(Proc()).join(",").toStdString();
  EXPECT_EQ(FilesIn(Done()), (QStringList{"broken.TIF", "damaged.PDF", "empty.PDF", "locked.PDF", "zgood.TIF"}));
  EXPECT_FALSE(FPipeline->Thread().Ended());
  // Unreadable files produce rows only and must never raise a message box.
  EXPECT_TRUE(FHost.FDialogs.Shown.empty());
}

TEST_F(PipelineTest, EmptyColCountReadsTheFifteenColumnLayout) {
  ShortRounds();
  TSettings settings = SheetSettings();
  // An empty ColCount must still read the 15-column sheet.
  settings.iniList = QStringList{"Output=Text file (csv)", "ColCount=", "RowCount=5"};
  FPipeline->SetSettings(settings);
  Drop("a.tif", {"1:O,2:AB"});
  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 1; }, 20000));
  EXPECT_EQ(FWriter.Rows[0], Row("a.TIF", "1:O,2:AB"));
  EXPECT_FALSE(FPipeline->Thread().Ended());
}

TEST_F(PipelineTest, LockedFileYesSkipsItUntilTheRetryTimerNoStopsUntilStart) {
  ShortRounds();
  // With a 3000 ms retry interval, the 1500 ms Pump below falls before the retry, and the
  // WaitUntil of 5000 ms covers it.
  FPipeline->SetRetryInterval(3000);
  Drop("A.tif", {"1:A"});
  Drop("b.tif", {"1:B"});
  HoldOpen(FImg + "A.tif");
  // The first prompt is answered Yes, which skips A.tif so that b.tif is scored; the prompt at the
  // retry is answered No.
  FHost.FDialogs.Answers = {TMsgResult::mrYes, TMsgResult::mrNo};

  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 1; }, 20000));
  ASSERT_EQ(FHost.FDialogs.Shown.size(), 1u);
  EXPECT_EQ(FHost.FDialogs.Shown[0].Text, LockedFilePromptText("A.tif"));
  EXPECT_EQ(FHost.FDialogs.Shown[0].Kind, TMsgKind::mkWarning);
  EXPECT_EQ(FHost.FDialogs.Shown[0].Buttons, TMsgButtons::mbYesNo);
  EXPECT_EQ(FPipeline->SkipList(), QStringList{"A.tif"});
  EXPECT_EQ(FWriter.Rows[0], Row("b.TIF", "1:B"));
  EXPECT_TRUE(QFile::exists(FImg + "A.tif"));
  EXPECT_FALSE(QFile::exists(Proc() + "A.tif"));

  // Passes go on without offering A.tif again until the retry timer fires.
  Pump(1500);
  EXPECT_EQ(FHost.FDialogs.Shown.size(), 1u);
  // Then it is offered again; No stops everything until START.
  ASSERT_TRUE(WaitUntil([&] { return FHost.FDialogs.Shown.size() == 2; }, 5000));
  EXPECT_TRUE(FPipeline->SkipList().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return FHost.Stopped == 1; }, 2000));
  // No stops the run and pauses the thread, so even after the file is released nothing more is
  // written until StartInput.
  EXPECT_TRUE(FPipeline->Thread().Paused());
  Release(FImg + "A.tif");
  Pump(1000);
  EXPECT_EQ(FPipeline->WriteCount(), 1);
  EXPECT_TRUE(QFile::exists(FImg + "A.tif"));

  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 2; }, 20000));
  EXPECT_EQ(FWriter.Rows[1], Row("A.TIF", "1:A"));
  // Once the file is free, no further prompt is shown.
  EXPECT_EQ(FHost.FDialogs.Shown.size(), 2u);
}

TEST_F(PipelineTest, ASecondYesReplacesTheFirstInTheSkipList) {
  ShortRounds();
  Drop("A.tif", {"1:A"});
  Drop("B.tif", {"1:B"});
  HoldOpen(FImg + "A.tif");
  HoldOpen(FImg + "B.tif");
  // Yes, Yes, Yes, then No, which pauses the thread and leaves the skip list as the third Yes set it.
  FHost.FDialogs.Answers = {TMsgResult::mrYes, TMsgResult::mrYes, TMsgResult::mrYes, TMsgResult::mrNo};
  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FHost.FDialogs.Shown.size() >= 4 && FPipeline->Thread().Paused(); }, 10000));
  ASSERT_EQ(FHost.FDialogs.Shown.size(), 4u);
  EXPECT_TRUE(FHost.FDialogs.Shown[0].Text.startsWith("A.tif is locked"));
  EXPECT_TRUE(FHost.FDialogs.Shown[1].Text.startsWith("B.tif is locked"));
  // The next pass offers A.tif again: only B.tif was skipped. Then B.tif, skipped no longer.
  EXPECT_TRUE(FHost.FDialogs.Shown[2].Text.startsWith("A.tif is locked"));
  EXPECT_TRUE(FHost.FDialogs.Shown[3].Text.startsWith("B.tif is locked"));
  EXPECT_EQ(FPipeline->SkipList(), QStringList{"A.tif"});
}

TEST_F(PipelineTest, FailedWriteStopsAndStartWritesTheSameRowAgain) {
  ShortRounds();
  Drop("a.tif", {"1:A"});
  Drop("b.tif", {"1:B"});
  // Only the first write fails; a is scored but not written, so the run stops before b is scored.
  FWriter.FailNext = 1;
  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FHost.Stopped == 1; }, 20000));
  EXPECT_TRUE(FPipeline->Thread().Paused());
  Pump(500);
  EXPECT_EQ(RowCount(), 0u);
  EXPECT_EQ(FPipeline->ScoreCount(), 1);
  EXPECT_EQ(FPipeline->WriteCount(), 0);

  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 2; }, 20000));
  EXPECT_EQ(FWriter.Rows[0], Row("a.TIF", "1:A"));
  EXPECT_EQ(FWriter.Rows[1], Row("b.TIF", "1:B"));
  // The retry writes the kept row without scoring a again, hence two scores for two pages.
  EXPECT_EQ(FPipeline->ScoreCount(), 2);
}

TEST_F(PipelineTest, ShutdownEndsAWaitingHandOverAtOnce) {
  Drop("a.tif", {"1:A"});
  // The writer's timer is never started, so the hand-over waits forever until Shutdown ends it.
  FHost.ArmEnabled = false;  // nothing ever writes the row
  FPipeline->StartInput(FImg);
  // Armed reaching 1 means the page is scored and its row is waiting in the hand-over.
  ASSERT_TRUE(WaitUntil([&] { return FHost.Armed == 1; }, 20000));
  QElapsedTimer timer;
  timer.start();
  FPipeline->Shutdown();
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_EQ(FPipeline->WriteCount(), 0);
  // The page stays in PROCESS for the next run.
  EXPECT_EQ(FilesIn(Proc()), QStringList{"a.tif"});
}

TEST_F(PipelineTest, FilesLeftInProcessAreScoredAgainByTheNextRun) {
  ShortRounds();
  // Leftovers of an earlier run are placed in PROCESS before the pipeline starts.
  ASSERT_TRUE(QDir().mkpath(Proc()));
  // An interrupted split of batch.tif, an interrupted PDF, a file whose name is taken in the
  // image folder by now, and a temporary file of a copy.
  WriteSheets(Proc() + "batch.tif", {"1:A", "2:B"});
  WriteSheets(Proc() + "batch001.TIF", {"1:A"});
  WritePdfWithImg2pdf(Proc() + "exam.pdf", {"3:C"});
  WriteSheets(Proc() + "exam.TIF", {"3:C"});
  WriteSheets(Proc() + "lone.tif", {"4:D"});
  QFile tmp(Proc() + ".lone.tif.AbC123");
  ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
  tmp.write("partial");
  tmp.close();
  Drop("lone.tif", {"5:E"});

  // The log is written to the program folder so its lines can be read back below.
  InitFileLog(FApp.toStdString());
  FPipeline->StartInput(FImg);
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 5; }, 30000)) << RowCount();
  QStringList names;
  // Each row is reduced to "name=answers", for example "batch001.TIF=A"; the list is sorted, so
  // only the set of rows is checked, not their order.
  for (const auto& row : FWriter.Rows) names << row[0].mid(Done().size()) + "=" + row.mid(1).join("");
  names.sort();
  // The half-split batch.tif yields both pages, exam.pdf yields only exam.TIF, and the PROCESS
  // lone.tif is renamed because the image folder holds a new lone.tif.
  EXPECT_EQ(names, (QStringList{"batch001.TIF=A", "batch002.TIF=B", "exam.TIF=C", "lone (recovered).TIF=D",
                                "lone.TIF=E"}));
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(Proc()).isEmpty(); }, 5000));
  QByteArray log;
  for (const QString& f : FilesIn(QString::fromStdString(FileLog().LogFolder()))) {
    QFile l(QString::fromStdString(FileLog().LogFolder()) + f);
    ASSERT_TRUE(l.open(QIODevice::ReadOnly));
    log += l.readAll();
  }
  for (const char* line : {"RecoverFile: ", "Start Looking for Files", "FilesFound: ", "ScoreFile: batch.tif",
                           "LoadFile: ", "GetScore: ", "ExtractData: "})
    EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(PipelineTest, AnImageFolderThatCannotBeCreatedEndsTheThread) {
  QFile blocker(FTmp.path() + "/plain-file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The image folder cannot be created under a plain file, so the scoring thread must end with one
  // OK-only warning.
  FPipeline->StartInput(FTmp.path() + "/plain-file/images");
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->Thread().isFinished(); }, 5000));
  ASSERT_EQ(FHost.FDialogs.Shown.size(), 1u);
  EXPECT_TRUE(FHost.FDialogs.Shown[0].Text.startsWith("Error in Scoring Thread.\r\nError Message: Cannot create"))
      << FHost.FDialogs.Shown[0].Text.toStdString();
  EXPECT_EQ(FHost.FDialogs.Shown[0].Kind, TMsgKind::mkWarning);
  EXPECT_EQ(FHost.FDialogs.Shown[0].Buttons, TMsgButtons::mbOK);
  EXPECT_TRUE(FPipeline->Thread().Ended());
  // The thread is not restarted during the run.
  FPipeline->Thread().Pause();
  FPipeline->StartInput(FImg);
  Pump(300);
  EXPECT_FALSE(FPipeline->Thread().isRunning());
}

TEST_F(PipelineTest, AFolderChangeTakesEffectThroughPauseAndResume) {
  ShortRounds();
  const QString other = FTmp.path() + "/other/";
  ASSERT_TRUE(QDir().mkpath(other));
  FPipeline->StartInput(FImg);
  Pump(300);
  // A running thread keeps its folder.
  FPipeline->StartInput(other);
  EXPECT_EQ(FPipeline->Thread().ScoreDir(), FImg);
  FPipeline->Pause();
  FPipeline->StartInput(other);
  EXPECT_EQ(FPipeline->Thread().ScoreDir(), other);
  Drop("old.tif", {"1:A"});
  WriteSheets(other + "new.tif", {"1:B"});
  SetFileTime(other + "new.tif", -60);
  ASSERT_TRUE(WaitUntil([&] { return FPipeline->WriteCount() == 1; }, 20000));
  EXPECT_EQ(FWriter.Rows[0], (QStringList{other + "DONE/new.TIF"} + ExpectedAnswers("1:B")));
  Pump(1000);
  EXPECT_EQ(RowCount(), 1u);
  // The old folder is no longer watched, so old.tif stays unscored.
  EXPECT_TRUE(QFile::exists(FImg + "old.tif"));
}

}  // namespace

int main(int argc, char** argv) {
  // A QCoreApplication must exist for the timers, QProcess and event processing; a log folder is
  // set up for tests that do not set their own.
  QCoreApplication app(argc, argv);
  QTemporaryDir logDir;
  InitFileLog(logDir.path().toStdString());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
