/*
 * Test doubles and fixtures shared by the pipeline tests. TTestDialogs answers message boxes from
 * a queue, and TTestHost stands in for the window. When the host's ArmInputTimer is called, it
 * starts TTestWriter's timer; on timeout, the writer takes the lines from THandOver, records them,
 * clears and advances, or reports a failure while FailNext is above zero. WaitUntil and Pump run
 * the Qt event loop so that timers and queued signals from the scoring thread are delivered. The
 * sheet helpers build all pages and expected answers from one layout (5 rows, 15 columns), so
 * drawn pages and expected rows always agree.
 */
#include "pipeline_test_util.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>

#include <tiffio.h>

// Every call is recorded in Shown; OK-only boxes get mrOK without using up a queued answer, and
// the other boxes take the next answer from Answers, or mrYes once the queue is empty.
TMsgResult TTestDialogs::MessageDlg(const QString& aText, TMsgKind aKind, TMsgButtons aButtons) {
  Shown.push_back({aText, aKind, aButtons});
  if (aButtons == TMsgButtons::mbOK) return TMsgResult::mrOK;
  if (Answers.empty()) return TMsgResult::mrYes;
  const TMsgResult answer = Answers.front();
  Answers.pop_front();
  return answer;
}

TTestWriter::TTestWriter(THandOver& aHandOver) : FHandOver(aHandOver) {
  // 250 ms is the real writer's round; ShortRounds in the tests lowers it to 5 ms.
  tmrInputVal.setInterval(250);
  connect(&tmrInputVal, &QTimer::timeout, this, [this] { tmrInputValTimer(); });
}

void TTestWriter::tmrInputValTimer() {
  // Each arming serves exactly one row, so the timer stops here and waits for the next
  // ArmInputTimer.
  tmrInputVal.stop();
  // While FailNext is positive, a write fails: the hand-over is told, and its lines are left in
  // place so the same row can be written again later.
  if (FailNext > 0) {
    --FailNext;
    FHandOver.ReportFailure();
    return;
  }
  Rows.push_back(FHandOver.Lines());
  FHandOver.Clear();
  FHandOver.Advance();
}

// The condition is checked before each wait, so an already-true condition returns at once even
// with a zero timeout; each slice runs events for up to 10 ms and then sleeps 5 ms, which lets
// other threads run without spinning.
bool WaitUntil(const std::function<bool()>& aDone, int aTimeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!aDone()) {
    if (timer.elapsed() > aTimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// Unlike WaitUntil, this always runs for the full aMs, so timers that are due fire without the
// caller needing a condition.
void Pump(int aMs) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < aMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

namespace {
// Only the flavour varies, so Sheets and ExpectedAnswers always use the same 15-column, 5-row
// layout.
TSheetSpec MakeSheet(TPageFlavour aFlavour) {
  TSheetSpec sheetSpec;
  sheetSpec.Layout = sl15;
  sheetSpec.Rows = 5;
  sheetSpec.Cols = 15;
  sheetSpec.Faults.Flavour = aFlavour;
  return sheetSpec;
}
}  // namespace

std::vector<TDibGraphic> Sheets(const std::vector<std::string>& aMarks, TPageFlavour aFlavour) {
  const TSheetSpec sheetSpec = MakeSheet(aFlavour);
  std::vector<TPageMarks> pages;
  // Each marks string becomes one page, so {"1:A", "2:B"} gives a two-page file when written.
  for (const std::string& m : aMarks) pages.push_back(ParseMarks(m, sheetSpec));
  return DrawPages(sheetSpec, pages);
}

void WriteSheets(const QString& aPath, const std::vector<std::string>& aMarks, TPageFlavour aFlavour) {
  WriteTiff(aPath.toStdString(), Sheets(aMarks, aFlavour));
}

QStringList ExpectedAnswers(const std::string& aMarks) {
  // The expected lines are always built with the black-and-white flavour; the tests compare gray
  // pages against these same lines.
  const TSheetSpec sheetSpec = MakeSheet(pfBlackWhite);
  QStringList lines;
  for (const std::string& l : ExpectedLines(sheetSpec, ParseMarks(aMarks, sheetSpec))) lines << QString::fromStdString(l);
  return lines;
}

void RunProgram(const QString& aProgram, const QStringList& aArgs) {
  QProcess p;
  p.start(aProgram, aArgs);
  // The program gets 60 s; since this helper returns void, a failed ASSERT leaves only the helper,
  // and the test goes on.
  ASSERT_TRUE(p.waitForFinished(60000)) << aProgram.toStdString();
  ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(p.exitCode(), 0) << aProgram.toStdString() << ": " << p.readAllStandardError().toStdString();
}

void WritePdfWithImg2pdf(const QString& aPath, const std::vector<std::string>& aMarks) {
  // img2pdf needs an image file to read, so a TIFF is written beside the target and removed
  // afterwards.
  const QString tif = aPath + QStringLiteral(".source.tif");
  WriteSheets(tif, aMarks);
  RunProgram(QStringLiteral("img2pdf"), {tif, QStringLiteral("-o"), aPath});
  QFile::remove(tif);
}

void SetFileTime(const QString& aPath, double aSeconds) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Current real time plus aSeconds; for example, now 1000.75 with -60 gives 940.75.
  const double t = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 + aSeconds;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::floor(t));
  // The floor split keeps nanoseconds non-negative even for times in the past, so 940.75 becomes
  // 940 s and 750000000 ns; both the access and the modification time get the same value.
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((t - std::floor(t)) * 1e9);
  ASSERT_EQ(utimensat(AT_FDCWD, aPath.toLocal8Bit().constData(), times, 0), 0) << aPath.toStdString();
}

QStringList FilesIn(const QString& aDir) {
  // Hidden files are included so that dot files such as a copy's temporary file are counted; names
  // are sorted case-sensitively, so "SCAN.TIF" sorts before "b.TIF".
  QStringList names = QDir(aDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  return names;
}

TSettings SheetSettings() {
  TSettings s;
  // The ini lines and the F fields are set to the same counts so that both views of the settings
  // agree.
  s.iniList = QStringList{QStringLiteral("ColCount=15"), QStringLiteral("RowCount=5")};
  s.FRowCount = 5;
  s.FColCount = 15;
  return s;
}

void WriteMinIsBlackTiff(const QString& aPath, const TDibGraphic& aPage) {
  TIFF* tif = TIFFOpen(aPath.toLocal8Bit().constData(), "w");
  ASSERT_NE(tif, nullptr);
  const TBitView view = aPage.BitView();
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, view.Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, view.Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  // The whole image is written as a single strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, view.Height);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // One bit per pixel, with each row padded to whole bytes; a 1700-pixel width gives (1700+7)/8 =
  // 213 bytes.
  std::vector<unsigned char> row((view.Width + 7) / 8);
  for (int y = 0; y < view.Height; ++y) {
    // Each row starts all zero (black under min-is-black), and only the white pixels are set.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < view.Width; ++x)
      if (!view.IsBlack(x, y)) row[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));  // 1 = white
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  // Closing flushes the strip and writes the TIFF directory; without it the file is not readable.
  TIFFClose(tif);
}
