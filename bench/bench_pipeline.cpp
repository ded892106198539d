// The folder pipeline's own costs: a pass over a folder without candidates, splitting a
// multi-page G4 file into page files, and one PDF page converted to TIFF.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <utime.h>

#include "file_log.h"
#include "hand_over.h"
#include "pipeline_host.h"
#include "score_driver.h"
#include "score_pass.h"
#include "score_pipeline.h"
#include "sheet.h"
#include "uPdfUtils.h"

namespace {

class TNoDialogs : public IUserDialogs {
 public:
  TMsgResult MessageDlg(const QString&, TMsgKind, TMsgButtons) override { return TMsgResult::mrYes; }
  void ShowError(const QString&) override {}
  QString OpenFileDlg(const QString&, const QString&, int) override { return {}; }
  QString SaveFileDlg(const QString&, const QString&, const QString&) override { return {}; }
  QString PickFolderDlg() override { return {}; }
};

class TNoHost : public IPipelineHost {
 public:
  void UpdateStatus() override {}
  void ShowHourglass() override {}
  void RestoreCursor() override {}
  void ArmInputTimer() override {}
  void ShowStopped() override {}
  IUserDialogs& Dialogs() override { return FDialogs; }
  TNoDialogs FDialogs;
};

std::vector<TDibGraphic> SheetPages(int aCount) {
  TSheetSpec sheetSpec;
  sheetSpec.Rows = 60;
  std::vector<TPageMarks> marks;
  for (int i = 0; i < aCount; ++i) marks.push_back(ParseMarks(std::to_string(i % 60 + 1) + ":AC", sheetSpec));
  return DrawPages(sheetSpec, marks);
}

// 1000 files a pass never takes: other extensions, TIFF and PDF files of 2000 bytes or less,
// and files written a moment ago.
void BM_PassOverNonCandidates(benchmark::State& state) {
  QTemporaryDir tmp;
  const QString img = tmp.path() + "/images/";
  QDir().mkpath(img);
  for (int i = 0; i < 1000; ++i) {
    const char* ext[] = {".jpg", ".tif", ".pdf", ".TIFF", ".txt"};
    const QString name = img + QStringLiteral("file%1").arg(i) + ext[i % 5];
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(i % 5 == 0 || i % 5 == 4 ? 5000 : (i % 2 ? 2000 : 100), 'x'));
  }
  TNoHost host;
  THandOver handOver;
  TScorePipeline pipeline(host, handOver, tmp.path() + "/app");
  for (auto _ : state) pipeline.ScoreDir(img);
}
BENCHMARK(BM_PassOverNonCandidates)->Unit(benchmark::kMillisecond);

// A 50-page G4 file: loaded whole, each frame normalised and saved as a page file.
void BM_SplitFiftyPages(benchmark::State& state) {
  QTemporaryDir tmp;
  const std::string file = (tmp.path() + "/batch.tif").toStdString();
  WriteTiff(file, SheetPages(50));
  for (auto _ : state) {
    TImageScrollBox holder;
    holder.LoadFromFile(file);
    for (int i = 1; i <= holder.FrameCount(); ++i) {
      holder.SetCurrentFrame(i);
      MakeBlackWhite(holder);
      holder.SaveToFile((tmp.path() + "/" + PageFileName("batch", i)).toStdString());
    }
  }
  state.SetItemsProcessed(state.iterations() * 50);
  // Seconds per page (the rate inverted).
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(state.iterations()) * 50,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SplitFiftyPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// One scanned US-Letter page in a PDF made by img2pdf, converted to a one-frame TIFF.
void BM_ConvertPdfPage(benchmark::State& state) {
  QTemporaryDir tmp;
  const QString tif = tmp.path() + "/page.tif";
  WriteTiff(tif.toStdString(), SheetPages(1));
  QProcess p;
  p.start("img2pdf", {tif, "-o", tmp.path() + "/page.pdf"});
  p.waitForFinished();
  const std::string pdf = (tmp.path() + "/page.pdf").toStdString();
  const std::string out = (tmp.path() + "/page.TIF").toStdString();
  for (auto _ : state) ConvertPdfToTiff(pdf, out);
}
BENCHMARK(BM_ConvertPdfPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir logDir;
  InitFileLog(logDir.path().toStdString());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
