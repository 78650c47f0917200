// The browse grid on a table of a million records (ZEPHOL_BROWSE_RECORDS
// for another number): End and Home through the controlling NTX tag (or in
// record order when no index can be built), the scroll bar's thumb dragged
// to the middle, Page Down after Page Down, a cell edited in place with
// two indexes open, and the filter row on the unindexed AMOUNT field.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/data/field_info.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_cell_edit.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/brow_filter_header.h"
#include "app/platform/engine_hooks.h"
#include "app/platform/prompts.h"
#include "bench/bench_harness.h"
#include "bench/bench_tables.h"
#include "engine/index/index.h"

namespace {

using namespace zephol;

// A million records, or as many as ZEPHOL_BROWSE_RECORDS says.
const int kRecords = [] {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("ZEPHOL_BROWSE_RECORDS", &ok);
  return ok && n > 0 ? n : 1000000;
}();

// Answers the one file dialog with the table and every box with OK.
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

// A table of a C(8) field whose keys run in another order than the
// records, and an N(7) field no index holds.
void WriteTable(const QString& path) {
  bench::write_table(QFile::encodeName(path).toStdString(), {{"CODE", 'C', 8, 0}, {"AMOUNT", 'N', 7, 0}}, kRecords,
                     [](long r) {
                       char rec[17];
                       std::snprintf(rec, sizeof rec, " %08u%7u", static_cast<unsigned>(((r - 1) * 7919) % kRecords),
                                     static_cast<unsigned>(((r - 1) * 31) % 1000000));
                       return std::string(rec, 16);
                     });
}

struct Setup {
  QTemporaryDir dir;
  BenchPrompts prompts;
  app::CWorkAreaList list;
  bool indexed = false;
};

// Builds an NTX index of `key` over the table and opens it in the work area.
bool OpenNewIndex(Setup* s, const QString& file, const char* key) {
  const QString ntx = s->dir.path() + QLatin1Char('/') + file;
  const QByteArray name = QFile::encodeName(ntx);
  engine::DBTGINFO info{name.constData(), key, nullptr, 0, 0};
  engine::DBTGTAG* tag = engine::dbTgcreate(s->list.data_table(), &info, nullptr, nullptr);
  if (!tag) return false;
  engine::dbIclose(tag->index);
  const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
  return fd >= 0 && s->list.OpenIndexFile(ntx, fd, true);
}

Setup* TheSetup() {
  static std::unique_ptr<Setup> setup = [] {
    auto s = std::make_unique<Setup>();
    app::InstallPrompts(&s->prompts);
    const QString table = s->dir.path() + QStringLiteral("/MILLION.DBF");
    WriteTable(table);
    s->prompts.file = table;
    app::CFieldList fields;
    app::OpenDatabase(nullptr, true, s->list, fields);
    // The controlling index and a second one that an edit keeps too,
    // built by the engine.
    s->indexed = OpenNewIndex(s.get(), QStringLiteral("MILLION.NTX"), "CODE") &&
                 OpenNewIndex(s.get(), QStringLiteral("HALVES.NTX"), "SUBSTR(CODE,5,4)+SUBSTR(CODE,1,4)");
    return s;
  }();
  return setup.get();
}

// Runs `body` inside a browse window over the table.
void InBrowse(const std::function<void(app::CBrowBox*)>& body) {
  Setup* s = TheSetup();
  app::CFieldList fields;
  app::CBrowDlg dialog(nullptr, &s->list, &fields, 0);
  QTimer::singleShot(0, [&] {
    body(dialog.grid());
    dialog.done(1);
  });
  dialog.DoModal();
}

// Times `move` on a grid placed first with the key `from`; the grid is
// drawn after each, and the label tells which order it browsed in.
void TimeMove(benchmark::State& state, int from, const std::function<void(app::CBrowBox*)>& move) {
  InBrowse([&](app::CBrowBox* grid) {
    for (auto _ : state) {
      state.PauseTiming();
      grid->OnKeyDown(from);
      (void)grid->viewport()->grab();
      state.ResumeTiming();
      move(grid);
      (void)grid->viewport()->grab();
    }
  });
  state.SetLabel(TheSetup()->indexed ? "index order" : "record order");
}

void BM_EndFromTop(benchmark::State& state) {
  TimeMove(state, Qt::Key_Home, [](app::CBrowBox* grid) { grid->OnKeyDown(Qt::Key_End); });
}
BENCHMARK(BM_EndFromTop)->Unit(benchmark::kMillisecond);

void BM_HomeFromEnd(benchmark::State& state) {
  TimeMove(state, Qt::Key_End, [](app::CBrowBox* grid) { grid->OnKeyDown(Qt::Key_Home); });
}
BENCHMARK(BM_HomeFromEnd)->Unit(benchmark::kMillisecond);

// Page Down one page after another, drawn after each: most pages are in the
// window of rows read already, every tenth or so reads the next window.
void BM_PageDown(benchmark::State& state) {
  InBrowse([&](app::CBrowBox* grid) {
    for (auto _ : state) {
      if (grid->top_row() >= grid->vertical_maximum()) {
        state.PauseTiming();
        grid->OnKeyDown(Qt::Key_Home);
        state.ResumeTiming();
      }
      grid->OnKeyDown(Qt::Key_PageDown);
      (void)grid->viewport()->grab();
    }
  });
  state.SetLabel(TheSetup()->indexed ? "index order" : "record order");
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond);

void BM_ThumbToMiddle(benchmark::State& state) {
  TimeMove(state, Qt::Key_Home, [](app::CBrowBox* grid) { grid->verticalScrollBar()->setValue(kRecords / 2); });
}
BENCHMARK(BM_ThumbToMiddle)->Unit(benchmark::kMillisecond);

// One cell saved in place, its record read and locked first, both indexes
// kept: the value changes every time, so that every save moves two keys.
void BM_EditInPlace(benchmark::State& state) {
  Setup* s = TheSetup();
  app::CFieldList fields;
  app::OpenDatabase(nullptr, false, s->list, fields);
  app::BrowseCellEdit edit(s->list, fields);
  long n = 0;
  for (auto _ : state) {
    char value[10];
    std::snprintf(value, sizeof value, "%08ld", 90000000 + (n++ % 1000));
    if (!edit.Begin(kRecords / 2, 0).ok() || !edit.Save(value).ok()) {
      state.SkipWithError("the edit was refused");
      break;
    }
  }
  // The last value is on disk.
  QByteArray record;
  char last[10];
  std::snprintf(last, sizeof last, "%08ld", 90000000 + ((n - 1) % 1000));
  if (!app::ReadRecordBytes(s->list, kRecords / 2, &record).isEmpty() || record.mid(1, 8) != last)
    state.SkipWithError("the value was not written");
  state.SetLabel(s->indexed ? "two indexes" : "no index");
}
BENCHMARK(BM_EditInPlace)->Unit(benchmark::kMillisecond);

// The filter row's condition on AMOUNT applied: every record read and
// tested by the engine's evaluator, the rows that pass put in the grid's
// order and the first page drawn.
void BM_FilterUnindexed(benchmark::State& state) {
  long shown = 0;
  InBrowse([&](app::CBrowBox* grid) {
    grid->ToggleFilterRow();
    grid->filter_header()->editor(2)->setText(QStringLiteral("< 1000"));
    for (auto _ : state) {
      if (!grid->ApplyFilter()) {
        state.SkipWithError("the filter was refused");
        break;
      }
      (void)grid->viewport()->grab();
    }
    shown = grid->table()->rowCount();
  });
  state.counters["rows"] = static_cast<double>(shown);
  state.SetLabel(TheSetup()->indexed ? "index order" : "record order");
}
BENCHMARK(BM_FilterUnindexed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  zephol::app::InstallEngineHooks();
  return bench::run_benchmarks(argc, argv);
}
