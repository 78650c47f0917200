// Index builds as the index dialog runs them, on the million-record table:
// a new file under a temporary name renamed into place, the progress bar
// drawn at every call the engine makes and the window given its events.
// Reports the time of one build and the number of progress calls.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "app/data/field_info.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/index_build.h"
#include "app/dialogs/index_progress.h"
#include "app/platform/dialog_units.h"
#include "app/platform/engine_hooks.h"
#include "app/platform/prompts.h"
#include "bench/bench_harness.h"
#include "bench/bench_tables.h"

namespace {

using namespace zephol;

// Answers the one file dialog with the table; boxes go to standard error.
class BenchPrompts : public app::Prompts {
 public:
  QString file;
  int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
    std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    return app::IDOK;
  }
  QString ChooseFile(QWidget*, bool, const app::FileFilter&, const QString&) override {
    QString answer = file;
    file.clear();
    return answer;
  }
  void ShowHelp(QWidget*) override {}
};

struct Setup {
  QTemporaryDir dir;
  BenchPrompts prompts;
  app::CWorkAreaList list;
  QWidget window;  // stands where the dialog stands: the bar is drawn on it
};

Setup* TheSetup() {
  static std::unique_ptr<Setup> setup = [] {
    auto s = std::make_unique<Setup>();
    app::InstallPrompts(&s->prompts);
    const QString table = s->dir.path() + QStringLiteral("/MILLION.DBF");
    bench::write_million_table(QFile::encodeName(table).toStdString());
    s->prompts.file = table;
    app::CFieldList fields;
    app::OpenDatabase(nullptr, true, s->list, fields);
    s->window.setFont(app::DialogFont());
    s->window.resize(app::DuToPixelsX(305, app::BaseUnits()), app::DuToPixelsY(191, app::BaseUnits()));
    s->window.show();
    return s;
  }();
  return setup.get();
}

void Build(benchmark::State& state, engine::Config config, const char* file, const char* tag, const char* key) {
  Setup* s = TheSetup();
  const QString path = s->dir.path() + QLatin1Char('/') + QLatin1String(file);
  engine::DBTGINFO info{tag, key, nullptr, 0, 0};
  long calls = 0;
  for (auto _ : state) {
    app::IndexBuildProgress progress(&s->window, false);
    if (app::BuildIndexFile(s->list.table(config), path, {info}, &progress) != app::BuildOutcome::built)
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
  return bench::run_benchmarks(argc, argv);
}
