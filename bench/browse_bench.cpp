// The browse grid on a table of a million records: End and Home through the
// controlling NTX tag (or in record order when no index can be built), and
// the scroll bar's thumb dragged to the middle.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/data/field_info.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_dlg.h"
#include "app/platform/engine_hooks.h"
#include "app/platform/prompts.h"
#include "engine/index/index.h"

namespace {

using namespace zephol;

constexpr int kRecords = 1000000;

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

// A table of one C(8) field whose keys run in another order than the records.
void WriteTable(const QString& path) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return;
  QByteArray head(32, '\0');
  head[0] = 0x03;
  head[1] = 126; head[2] = 1; head[3] = 1;
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((static_cast<unsigned>(kRecords) >> (8 * i)) & 0xFF);
  head[8] = 65; head[10] = 9;
  QByteArray field(32, '\0');
  field.replace(0, 4, "CODE");
  field[11] = 'C'; field[16] = 8;
  out.write(head + field + '\r');
  QByteArray chunk;
  for (int i = 0; i < kRecords; ++i) {
    const unsigned key = static_cast<unsigned>((static_cast<long long>(i) * 7919) % kRecords);
    chunk += ' ' + QByteArray::number(key).rightJustified(8, '0');
    if (chunk.size() > (1 << 20)) {
      out.write(chunk);
      chunk.clear();
    }
  }
  out.write(chunk + '\x1a');
}

struct Setup {
  QTemporaryDir dir;
  BenchPrompts prompts;
  app::CWorkAreaList list;
  bool indexed = false;
};

Setup* TheSetup() {
  static std::unique_ptr<Setup> setup = [] {
    auto s = std::make_unique<Setup>();
    app::InstallPrompts(&s->prompts);
    const QString table = s->dir.path() + QStringLiteral("/MILLION.DBF");
    WriteTable(table);
    s->prompts.file = table;
    app::CFieldList fields;
    app::OpenDatabase(nullptr, true, s->list, fields);
    // The controlling index, built by the engine.
    const QString ntx = s->dir.path() + QStringLiteral("/MILLION.NTX");
    const QByteArray name = QFile::encodeName(ntx);
    engine::DBTGINFO info{name.constData(), "CODE", nullptr, 0, 0};
    if (engine::DBTGTAG* tag = engine::dbTgcreate(s->list.clipper_table, &info, nullptr, nullptr)) {
      engine::dbIclose(tag->index);
      const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
      s->indexed = fd >= 0 && s->list.OpenIndexFile(ntx, fd, true);
    }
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

void BM_EndFromTop(benchmark::State& state) {
  InBrowse([&](app::CBrowBox* grid) {
    for (auto _ : state) {
      state.PauseTiming();
      grid->OnKeyDown(Qt::Key_Home);
      (void)grid->viewport()->grab();
      state.ResumeTiming();
      grid->OnKeyDown(Qt::Key_End);
      (void)grid->viewport()->grab();
    }
  });
  state.SetLabel(TheSetup()->indexed ? "index order" : "record order");
}
BENCHMARK(BM_EndFromTop)->Unit(benchmark::kMillisecond);

void BM_HomeFromEnd(benchmark::State& state) {
  InBrowse([&](app::CBrowBox* grid) {
    for (auto _ : state) {
      state.PauseTiming();
      grid->OnKeyDown(Qt::Key_End);
      (void)grid->viewport()->grab();
      state.ResumeTiming();
      grid->OnKeyDown(Qt::Key_Home);
      (void)grid->viewport()->grab();
    }
  });
  state.SetLabel(TheSetup()->indexed ? "index order" : "record order");
}
BENCHMARK(BM_HomeFromEnd)->Unit(benchmark::kMillisecond);

void BM_ThumbToMiddle(benchmark::State& state) {
  InBrowse([&](app::CBrowBox* grid) {
    for (auto _ : state) {
      state.PauseTiming();
      grid->OnKeyDown(Qt::Key_Home);
      (void)grid->viewport()->grab();
      state.ResumeTiming();
      grid->OnVScroll(app::CBrowBox::kThumbTrack, kRecords / 2);
      (void)grid->viewport()->grab();
    }
  });
  state.SetLabel(TheSetup()->indexed ? "index order" : "record order");
}
BENCHMARK(BM_ThumbToMiddle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  zephol::app::InstallEngineHooks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
