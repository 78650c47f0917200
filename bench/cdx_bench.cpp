// CDX tags on a generated table of a million records (NAME C(20),
// CODE C(10), AMOUNT N(12,2), DUE D), the same workload as the NTX
// benchmarks: builds of a NAME tag and of an AMOUNT tag, both tags rebuilt
// in one file, 100k random seeks, a walk over every key both ways, and 10k
// record edits that maintain both tags. Peak memory is reported with each
// build.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/hooks.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace {

using namespace zephol::engine;

constexpr long kRecords = 1000000;
constexpr int kRecordLength = 1 + 20 + 10 + 12 + 8;
const char* kNames[] = {"Abbott", "Brown", "Davies", "Evans", "Hall", "Hughes", "Johnson", "MacDonald",
                        "Roberts", "Robinson", "Taylor", "Thomas", "van Dyke", "Wilson", "Wright", "Young"};

std::string name_text(std::mt19937& rng) {
  char name[32];
  std::snprintf(name, sizeof name, "%s %u", kNames[rng() % 16], static_cast<unsigned>(rng() % 100000));
  return name;
}

std::string record(std::mt19937& rng) {
  char rec[kRecordLength + 1];
  std::string name = name_text(rng);
  double amount = (static_cast<long>(rng() % 200000000) - 100000000) / 100.0;
  std::snprintf(rec, sizeof rec, " %-20.20s%010u%12.2f%04u%02u%02u", name.c_str(), static_cast<unsigned>(rng() % 1000000000),
                amount, static_cast<unsigned>(1950 + rng() % 100), static_cast<unsigned>(1 + rng() % 12),
                static_cast<unsigned>(1 + rng() % 28));
  return std::string(rec, kRecordLength);
}

void write_table(const std::string& path) {
  std::vector<uint8_t> head(32 + 4 * 32 + 1, 0);
  head[0] = 0x03;
  head[1] = 126;
  head[2] = head[3] = 1;
  dbBput32le(&head[4], kRecords);
  dbBput16le(&head[8], static_cast<uint16_t>(head.size()));
  dbBput16le(&head[10], kRecordLength);
  const struct {
    const char* name;
    char type;
    int length, decimals;
  } fields[] = {{"NAME", 'C', 20, 0}, {"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 12, 2}, {"DUE", 'D', 8, 0}};
  for (int i = 0; i < 4; ++i) {
    uint8_t* d = &head[32 + 32 * static_cast<size_t>(i)];
    std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
    d[11] = static_cast<uint8_t>(fields[i].type);
    d[16] = static_cast<uint8_t>(fields[i].length);
    d[17] = static_cast<uint8_t>(fields[i].decimals);
  }
  head.back() = 0x0D;
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), out);
  std::mt19937 rng(2024);
  for (long i = 0; i < kRecords; ++i) std::fputs(record(rng).c_str(), out);
  std::fputc(0x1A, out);
  std::fclose(out);
}

int quiet_box(const char* text, const char*, unsigned) {
  std::fprintf(stderr, "engine: %s\n", text);
  return IDOK;
}

struct Bench {
  std::string dir;
  DBCCODE code{};
  DBDDATA* data = nullptr;
  DBIINDEX* index = nullptr;  // TAGS.CDX with NAME and AMOUNT
  DBTGTAG* name = nullptr;
  DBTGTAG* amount = nullptr;

  Bench() {
    EngineHooks hooks{};
    hooks.message_box = quiet_box;
    dbHooks_install(hooks);
    char tmpl[] = "/tmp/cdx_bench_XXXXXX";
    dir = ::mkdtemp(tmpl);
    write_table(dir + "/BIG.DBF");
    zephol::foxpro::dbDinit(&code);
    code.auto_open = 0;
    std::string path = dir + "/BIG.DBF";
    data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
  }
  ~Bench() {
    if (data) dbDclose(data);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  DBIINDEX* build(const char* file, const char* tag, const char* expr) {
    std::string path = dir + "/" + file;
    DBTGINFO info{tag, expr, nullptr, 0, 0};
    DBIINDEX* i = dbIcreate(data, path.c_str(), &info, nullptr);
    if (i) dbIunlock(i);
    return i;
  }
  void ready() {
    if (index) return;
    index = build("TAGS.CDX", "NAME", "NAME");
    DBTGINFO info{"AMOUNT", "AMOUNT", nullptr, 0, 0};
    if (index && dbIadd_tag(index, data, &info, nullptr)) {
      dbIunlock(index);
      for (DBTGTAG* t = dbIfirst_tag(index); t && t->index == index; t = dbDtag_next(data, t))
        (std::strcmp(t->name, "NAME") == 0 ? name : amount) = t;
    }
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Build(benchmark::State& state, const char* expr) {
  Bench& b = bench();
  long before = peak_kb();
  for (auto _ : state) {
    DBIINDEX* index = b.build("BUILD.CDX", "T", expr);
    if (!index) state.SkipWithError("build failed");
    else dbIclose(index);
  }
  state.counters["peak_rss_growth_kb"] = static_cast<double>(peak_kb() - before);
}
void BM_BuildName(benchmark::State& state) { Build(state, "NAME"); }
void BM_BuildAmount(benchmark::State& state) { Build(state, "AMOUNT"); }

void BM_ReindexBothTags(benchmark::State& state) {
  Bench& b = bench();
  b.ready();
  for (auto _ : state) {
    if (dbIreindex(b.index, nullptr) != 0) state.SkipWithError("reindex failed");
    dbIunlock(b.index);
  }
}

void BM_Seek100k(benchmark::State& state) {
  Bench& b = bench();
  b.ready();
  std::mt19937 rng(3);
  std::vector<std::string> keys;
  for (int i = 0; i < 100000; ++i) keys.push_back(name_text(rng));
  long found = 0;
  std::vector<char> buf(32);
  for (auto _ : state) {
    for (const std::string& k : keys) {
      std::memcpy(buf.data(), k.c_str(), k.size() + 1);
      found += dbTgseek(b.name, buf.data(), static_cast<int>(k.size())) == 0;
    }
    dbIunlock(b.index);
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void Walk(benchmark::State& state, bool forward) {
  Bench& b = bench();
  b.ready();
  long keys = 0;
  for (auto _ : state) {
    keys = 0;
    forward ? dbTgtop(b.name) : dbTgbottom(b.name);
    while (dbTgrecno(b.name) > 0) {
      ++keys;
      if (dbTgskip(b.name, forward ? 1 : -1) == 0) break;
    }
    dbIunlock(b.index);
  }
  state.counters["keys"] = static_cast<double>(keys);
}
void BM_WalkAll(benchmark::State& state) { Walk(state, true); }
void BM_WalkAllBackward(benchmark::State& state) { Walk(state, false); }

void BM_Edit10k(benchmark::State& state) {
  Bench& b = bench();
  b.ready();
  std::mt19937 rng(4);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      long recno = 1 + static_cast<long>(rng() % kRecords);
      dbDgo(b.data, recno);
      std::string rec = record(rng);
      std::memcpy(b.data->record, rec.data(), rec.size());
      if (dbDwrite(b.data, recno) != 0) state.SkipWithError("write failed");
    }
    dbDunlock_indexes(b.data);
  }
}

BENCHMARK(BM_BuildName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildAmount)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReindexBothTags)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Seek100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkAllBackward)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Edit10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
