// Index builds as the index dialog runs them, on the million-record table:
// a new file under a temporary name renamed into place, the progress bar
// drawn at every call the engine makes and the window given its events.
// Reports the time of one build and the number of progress calls.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QWidget>

#include "app/dialogs/index_build.h"
#include "app/dialogs/index_progress.h"
#include "app/platform/dialog_units.h"
#include "app/platform/engine_hooks.h"
#include "bench/bench_harness.h"

namespace {

using namespace zephol;

// The window the bar is drawn on, sized as the dialog (made in main).
QWidget* g_window = nullptr;

void Build(benchmark::State& state, engine::Config config, const char* file, const char* tag, const char* key) {
  bench::MillionTable table("zephol-index-dialog-", config);
  const QString path = QFile::decodeName(table.path(file).c_str());
  engine::DBTGINFO info{tag, key, nullptr, 0, 0};
  long calls = 0;
  for (auto _ : state) {
    app::IndexBuildProgress progress(g_window, false);
    if (app::BuildIndexFile(table.data, path, {info}, &progress) != app::BuildOutcome::built)
      state.SkipWithError("the build failed");
    calls = progress.calls();
  }
  state.counters["progress_calls"] = static_cast<double>(calls);
}

void BM_NtxCreateOnName(benchmark::State& state) {
  Build(state, engine::Config::clipper, "NAME.NTX", "NAME.NTX", "NAME");
}
BENCHMARK(BM_NtxCreateOnName)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CdxCreateOnName(benchmark::State& state) {
  Build(state, engine::Config::foxpro, "NAMES.CDX", "NAME", "NAME");
}
BENCHMARK(BM_CdxCreateOnName)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  zephol::app::InstallEngineHooks();
  QWidget window;
  window.setFont(zephol::app::DialogFont());
  const zephol::app::DialogBaseUnits units = zephol::app::BaseUnits();
  window.resize(zephol::app::DuToPixelsX(305, units), zephol::app::DuToPixelsY(191, units));
  window.show();
  g_window = &window;
  const int status = zephol::bench::run_benchmarks(argc, argv);
  g_window = nullptr;
  return status;
}
