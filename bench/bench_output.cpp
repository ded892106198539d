// Writing result rows with the built-in workbook backend.
//
// BM_WriteRow/N: one 66-column row (the row writer's work for one page, committed to disk)
// into a workbook that already holds N such rows. The row writer's timer ticks every 250 ms,
// so a row must take less than that at 5000 rows.
// BM_OpenWorkbook/N: opening such a workbook.
// BM_BatchWorkbook: 5000 rows through TBatchOutput (saved every 100 rows and at the end).

#include "batch_output.h"
#include "xlsx_workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QStringList PageResult(int aPage) {
  QStringList lines{QStringLiteral("/home/omr/scans/DONE/Qx20261216223000%1.TIF").arg(aPage, 3, 10, QLatin1Char('0'))};
  for (int r = 0; r < 60; ++r) lines << QString(QLatin1Char(static_cast<char>('A' + (aPage + r) % 5)));
  return lines;
}

void BM_WriteRow(benchmark::State& aState) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.xlsx"));
  {
    TBatchOutput fill(path, 1000);
    for (int r = 1; r <= aState.range(0); ++r) fill.AddRow(PageResult(r));
    fill.Finish();
  }
  TXlsxWorkbook book;
  book.Open(path);
  const int row = static_cast<int>(aState.range(0)) + 1;
  int page = 0;
  for (auto _ : aState) {
    const QStringList lines = PageResult(++page);
    book.SetCutCopyMode(false);
    for (int c = 1; c <= 66; ++c) book.SetValue(row, c, c <= lines.size() ? lines.at(c - 1) : QStringLiteral(" "));
    book.CommitRow();
  }
  aState.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}
BENCHMARK(BM_WriteRow)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a workbook of N rows (parsing the first sheet and compressing its rows once).
void BM_OpenWorkbook(benchmark::State& aState) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.xlsx"));
  {
    TBatchOutput fill(path, 1000);
    for (int r = 1; r <= aState.range(0); ++r) fill.AddRow(PageResult(r));
    fill.Finish();
  }
  for (auto _ : aState) {
    TXlsxWorkbook book;
    book.Open(path);
  }
}
BENCHMARK(BM_OpenWorkbook)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchWorkbook(benchmark::State& aState) {
  for (auto _ : aState) {
    QTemporaryDir dir;
    TBatchOutput out(dir.filePath(QStringLiteral("batch.xlsx")));
    for (int r = 1; r <= 5000; ++r) out.AddRow(PageResult(r));
    out.Finish();
  }
}
BENCHMARK(BM_BatchWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
