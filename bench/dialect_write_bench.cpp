// Writing a Visual FoxPro table against the same work on a FoxPro 2 one:
// bench_records() appends, then 10000 edits of random records, each table
// keeping two tags of one CDX file. The Visual FoxPro table has an
// autoincrement ID (filled by the table), a nullable NAME, a currency PRICE,
// a date-time AT and a memo (binary pointer); the FoxPro 2 table the same
// fields as N(10), C(20), N(16,4), D and a memo. Every value is made from
// text as a caller gives it (the encoders for the binary types), before the
// clock runs only for the text; every 50th record gets a memo, every 5th
// Visual FoxPro NAME is NULL.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_tables.h"
#include "engine/core/dbf_create.h"
#include "engine/core/field_encode.h"
#include "engine/core/rewrite.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

constexpr long kEdits = 10000;
constexpr int kMemoEvery = 50;

struct Layout {
  DbfDialect dialect;
  std::vector<DBDNEWFIELD> fields;
};

const Layout kVfp{DbfDialect::visual_foxpro,
                  {{"ID", 'I', 0, 0, false, true},
                   {"NAME", 'C', 20, 0, true, false},
                   {"PRICE", 'Y', 0, 0, false, false},
                   {"AT", 'T', 0, 0, false, false},
                   {"NOTE", 'M', 0, 0, false, false}}};
const Layout kFox{DbfDialect::foxbase,
                  {{"ID", 'N', 10, 0, false, false},
                   {"NAME", 'C', 20, 0, false, false},
                   {"PRICE", 'N', 16, 4, false, false},
                   {"AT", 'D', 0, 0, false, false},
                   {"NOTE", 'M', 0, 0, false, false}}};

// Record i's values as text.
struct Values {
  std::string id, name, price, at, memo;
};
Values values_of(long i, std::mt19937& rng, bool vfp) {
  Values v;
  v.id = std::to_string(i + 1);
  v.name = vfp && i % 5 == 4 ? std::string() : random_name(rng);
  char text[48];
  std::snprintf(text, sizeof text, "%ld.%04ld", static_cast<long>(rng() % 1000000), static_cast<long>(rng() % 10000));
  v.price = text;
  const long day = 1 + static_cast<long>(rng() % 28), month = 1 + static_cast<long>(rng() % 12);
  std::snprintf(text, sizeof text, vfp ? "2026-%02ld-%02ldT10:11:%02ld" : "2026%02ld%02ld", month, day,
                static_cast<long>(rng() % 60));
  v.at = text;
  if (i % kMemoEvery == 0) v.memo = "memo of record " + std::to_string(i + 1);
  return v;
}

void put_text(DBFFIELD* f, const std::string& text, bool right) {
  if (right) dbFassign_bytes(f, std::string(f->length - text.size(), ' ') + text);
  else dbFassign_bytes(f, text);
}

void put_binary(DBFFIELD* f, const std::string& text) {
  std::string bytes, message;
  if (dbFencode(f->type, f->data->format.dialect, f->length, text, &bytes, &message)) dbFassign_bytes(f, bytes);
}

// The record buffer's fields from `v` (ID only for FoxPro 2: the Visual
// FoxPro table fills it).
void assign(DBDDATA* data, const Values& v, bool vfp) {
  if (vfp) {
    if (v.name.empty()) dbFassign_null(&data->fields[1]);
    else put_text(&data->fields[1], v.name, false);
    put_binary(&data->fields[2], v.price);
    put_binary(&data->fields[3], v.at);
  } else {
    put_text(&data->fields[0], v.id, true);
    put_text(&data->fields[1], v.name, false);
    put_text(&data->fields[2], v.price, true);
    put_text(&data->fields[3], v.at, false);
  }
  if (!v.memo.empty()) dbMassign(data->fields[4].memo, v.memo.data(), static_cast<unsigned>(v.memo.size()));
}

// The table, made empty with its FPT and two tags (ID, NAME).
DBDDATA* make_table(DBCCODE* code, const std::string& dir, const Layout& layout) {
  std::vector<uint8_t> header;
  int memo_kind = 0;
  std::string message;
  const std::string path = dir + "/W.DBF";
  if (!dbDnew_header(layout.dialect, layout.fields, &header, &memo_kind, &message)) return nullptr;
  dbDinit_config(code, Config::foxpro);
  code->auto_open = 0;
  if (dbRcreate(code, path.c_str(), header.data(), static_cast<unsigned>(header.size()), memo_kind, 64) != 0)
    return nullptr;
  DBDDATA* data = dbDopen(code, path.c_str(), ::open(path.c_str(), O_RDWR));
  if (!data) return nullptr;
  const std::string file = dir + "/W.CDX";
  DBTGINFO a{"ID", "ID", nullptr, 0, 0}, b{"NAME", "NAME", nullptr, 0, 0};
  DBIINDEX* index = dbIcreate(data, file.c_str(), &a, nullptr);
  if (!index || !dbIadd_tag(index, data, &b, nullptr)) return dbDclose(data), nullptr;
  dbDunlock_indexes(data);
  return data;
}

enum class Work { appends, edits };

void write_table(benchmark::State& state, const Layout& layout, Work work) {
  install_quiet_hooks();
  const bool vfp = layout.dialect == DbfDialect::visual_foxpro;
  const long count = bench_records();
  std::mt19937 rng(kMillionSeed);
  std::vector<Values> appends;
  appends.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) appends.push_back(values_of(i, rng, vfp));
  std::vector<Values> edits;
  std::vector<long> targets;
  for (long i = 0; i < kEdits; ++i) {
    edits.push_back(values_of(i, rng, vfp));
    targets.push_back(1 + static_cast<long>(rng() % static_cast<unsigned long>(count)));
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = make_temp_dir("dialect_write_bench_");
    DBCCODE code{};
    DBDDATA* data = make_table(&code, dir, layout);
    bool ok = data != nullptr;
    if (work == Work::appends) state.ResumeTiming();
    for (long i = 0; ok && i < count; ++i) {
      dbDblank_record(data);
      assign(data, appends[static_cast<size_t>(i)], vfp);
      long recno = 0;
      ok = dbDappend(data, &recno) == 0;
    }
    if (ok) ok = dbDflush(data) == 0;
    if (work == Work::edits) state.ResumeTiming();
    for (long i = 0; ok && work == Work::edits && i < kEdits; ++i) {
      const long recno = targets[static_cast<size_t>(i)];
      ok = dbDlock(data, recno) == 0 && dbDgo(data, recno) == 0;
      if (ok) assign(data, edits[static_cast<size_t>(i)], vfp);
      ok = ok && dbDwrite(data, recno) == 0;
    }
    if (ok) ok = dbDflush(data) == 0;
    state.PauseTiming();
    if (!ok) state.SkipWithError("a write failed");
    if (data) dbDclose(data);
    remove_dir(dir);
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(work == Work::appends ? count : kEdits);
}

}  // namespace

int main(int argc, char** argv) {
  auto add = [](const char* name, const Layout* layout, Work work) {
    benchmark::RegisterBenchmark(name, [layout, work](benchmark::State& s) { write_table(s, *layout, work); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  };
  add("BM_AppendVisualFoxpro", &kVfp, Work::appends);
  add("BM_AppendFoxpro2", &kFox, Work::appends);
  add("BM_EditVisualFoxpro", &kVfp, Work::edits);
  add("BM_EditFoxpro2", &kFox, Work::edits);
  return run_benchmarks(argc, argv);
}
