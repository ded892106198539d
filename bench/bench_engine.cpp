// Engine time for one 200-dpi US-Letter page (1700 x 2200) with 60 rows, decoding excluded:
// a fresh engine and holder per page, as the page driver uses them; the page is drawn in code
// and copied into the holder outside the timed part.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "file_log.h"
#include "image_component.h"
#include "image_score.h"

namespace {

int Px(double aInches) { return static_cast<int>(std::nearbyint(200 * aInches)); }

// Reference marks, 60 rows of row marks and a few filled bubbles per row where the engine
// looks for them.
TDibGraphic DrawPage(TColumnType aLayout) {
  TDibGraphic page = TDibGraphic::CreateBlackWhite(1700, 2200, 200);
  const auto fill = [&](double x1, double x2, double y1, double y2) {
    page.FillRect(Px(x1), Px(x2) - 1, Px(y1), Px(y2) - 1, true);
  };
  fill(0.25, 0.5, 0.25, 0.5);
  fill(8.0, 8.25, 0.25, 0.5);
  for (int row = 0; row < 60; ++row) {
    const double y = Px(0.7 + row / 6.0) / 200.0;
    fill(0.3, 0.49, y, y + 0.08);
    fill(8.0, 8.19, y, y + 0.08);
    for (int cell = 1 + row % 3; cell <= (aLayout == ct15 ? 15 : 44); cell += 4) {
      if (aLayout == ct15) {
        const double X = 0.3 + 0.345 + 0.5 * (cell - 1);
        fill(X + 0.005, X + 0.195, y + 0.005, y + 0.085);
      } else {
        const double X = 0.3 + 0.83 / 6 + cell / 6.0, Y = y - 0.015;
        fill(X + 0.005, X + 0.085, Y + 0.005, Y + 0.085);
      }
    }
  }
  return page;
}

void ReadOnePage(benchmark::State& state, TColumnType aLayout) {
  static const bool logReady = [] {
    const auto dir = std::filesystem::temp_directory_path() / "quorvex-bench-engine";
    std::filesystem::create_directories(dir);
    InitFileLog(dir.string());
    return true;
  }();
  (void)logReady;
  const TDibGraphic page = DrawPage(aLayout);
  for (auto _ : state) {
    state.PauseTiming();
    auto box = std::make_unique<TImageScrollBox>();
    box->SetSingleFrame(page);
    state.ResumeTiming();

    TImageScore engine;
    engine.SetPageWidth(8.5);
    engine.SetPageHeight(11);
    engine.SetRowCount(60);
    engine.SetColumnType(aLayout);
    engine.SetColCount(aLayout == ct15 ? 15 : 44);
    engine.SetMarkThreshold(50);
    engine.SetRefMarkThreshold(70);
    engine.SetImage(box.get());
    std::string answers = engine.GetAllScores();
    benchmark::DoNotOptimize(answers);
    if (engine.CurList().size() != 60 || engine.CurList()[0] == "x") state.SkipWithError("page misread");

    state.PauseTiming();
    box.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK_CAPTURE(ReadOnePage, ct15_60_rows, ct15)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadOnePage, ct44_60_rows, ct44)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
