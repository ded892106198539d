// Decoding and encoding one 200-dpi US-Letter answer sheet (1700 x 2200, CCITT G4): decoding is
// the floor that the batch scorer is measured against.

#include <benchmark/benchmark.h>

#include <string>

#include "image_component.h"

namespace {

// A sheet-like page: reference marks, row marks and bubble outlines on 60 rows, a few filled.
TDibGraphic DrawSheet() {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(1700, 2200, 200);
  g.FillRect(50, 99, 50, 99, true);
  g.FillRect(1600, 1649, 50, 99, true);
  for (int row = 0; row < 60; ++row) {
    const int y = 140 + row * 33;
    g.FillRect(60, 97, y, y + 15, true);
    g.FillRect(1612, 1649, y, y + 15, true);
    for (int col = 0; col < 15; ++col) {
      const int x = 200 + col * 90;
      const bool filled = (row * 7 + col * 3) % 11 == 0;
      g.FillRect(x, x + 40, y, y + 1, true);
      g.FillRect(x, x + 40, y + 14, y + 15, true);
      g.FillRect(x, x + 1, y, y + 15, true);
      g.FillRect(x + 39, x + 40, y, y + 15, true);
      if (filled) g.FillRect(x + 3, x + 37, y + 3, y + 12, true);
    }
  }
  return g;
}

const std::string& SheetG4() {
  static const std::string data = EncodeTiff(DrawSheet());
  return data;
}

void BM_DecodeG4Letter(benchmark::State& state) {
  const std::string& data = SheetG4();
  for (auto _ : state) {
    TImageScrollBox box;
    box.LoadFromStream(data, "tif");
    benchmark::DoNotOptimize(box.Graphic().BitView().Data);
  }
  state.counters["bytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_DecodeG4Letter)->Unit(benchmark::kMillisecond);

void BM_EncodeG4Letter(benchmark::State& state) {
  const TDibGraphic page = DrawSheet();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeTiff(page));
}
BENCHMARK(BM_EncodeG4Letter)->Unit(benchmark::kMillisecond);

// The engine's own steps on a page: despeckle (optional) and the landscape turn.
void BM_DespeckleLetter(benchmark::State& state) {
  const TDibGraphic page = DrawSheet();
  for (auto _ : state) {
    TDibGraphic g(page);
    Despeckle(g);
    benchmark::DoNotOptimize(g.Handle());
  }
}
BENCHMARK(BM_DespeckleLetter)->Unit(benchmark::kMillisecond);

void BM_Rotate90Letter(benchmark::State& state) {
  const TDibGraphic page = DrawSheet();
  for (auto _ : state) {
    TDibGraphic g(page);
    Rotate(g, 90);
    benchmark::DoNotOptimize(g.Handle());
  }
}
BENCHMARK(BM_Rotate90Letter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
