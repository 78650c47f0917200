// NTX indexes on a generated table of a million records (NAME C(20),
// CODE C(10), AMOUNT N(12,2), DUE D): builds on NAME and on AMOUNT, 100k
// random seeks, a walk over every key, and 10k record edits that maintain
// both indexes. Peak memory is reported with each build.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace {

using namespace zephol::engine;

constexpr long kRecords = 1000000;
constexpr int kRecordLength = 1 + 20 + 10 + 12 + 8;

const char* kNames[] = {"Abbott", "Brown", "Davies", "Evans", "Hall", "Hughes", "Johnson", "MacDonald",
                        "Roberts", "Robinson", "Taylor", "Thomas", "van Dyke", "Wilson", "Wright", "Young"};

// One record's fields: a name with a number, a code, an amount, a date.
std::string record(std::mt19937& rng) {
  char rec[kRecordLength + 1];
  char name[32];
  std::snprintf(name, sizeof name, "%s %u", kNames[rng() % 16], static_cast<unsigned>(rng() % 100000));
  double amount = (static_cast<long>(rng() % 200000000) - 100000000) / 100.0;
  std::snprintf(rec, sizeof rec, " %-20.20s%010u%12.2f%04u%02u%02u", name, static_cast<unsigned>(rng() % 1000000000),
                amount, static_cast<unsigned>(1950 + rng() % 100), static_cast<unsigned>(1 + rng() % 12),
                static_cast<unsigned>(1 + rng() % 28));
  return std::string(rec, kRecordLength);
}

void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void write_table(const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  unsigned char head[32 + 4 * 32 + 1] = {};
  head[0] = 0x03;
  head[1] = 126;
  head[2] = 1;
  head[3] = 1;
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<unsigned char>((kRecords >> (8 * i)) & 0xFF);
  put16(head + 8, sizeof head);
  put16(head + 10, kRecordLength);
  struct Field {
    const char* name;
    char type;
    int length, decimals;
  } fields[] = {{"NAME", 'C', 20, 0}, {"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 12, 2}, {"DUE", 'D', 8, 0}};
  for (int i = 0; i < 4; ++i) {
    unsigned char* d = head + 32 + 32 * i;
    std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
    d[11] = static_cast<unsigned char>(fields[i].type);
    d[16] = static_cast<unsigned char>(fields[i].length);
    d[17] = static_cast<unsigned char>(fields[i].decimals);
  }
  head[sizeof head - 1] = 0x0D;
  std::fwrite(head, 1, sizeof head, out);
  std::mt19937 rng(2024);
  for (long i = 0; i < kRecords; ++i) std::fputs(record(rng).c_str(), out);
  std::fputc(0x1A, out);
  std::fclose(out);
}

int quiet_box(const char* text, const char*, unsigned) {
  std::fprintf(stderr, "engine: %s\n", text);
  return IDOK;
}

// The table, opened once for every benchmark, with both indexes built.
struct Bench {
  std::string dir;
  DBCCODE code{};
  DBDDATA* data = nullptr;
  DBTGTAG* name = nullptr;
  DBTGTAG* amount = nullptr;

  Bench() {
    EngineHooks hooks{};
    hooks.message_box = quiet_box;
    dbHooks_install(hooks);
    char tmpl[] = "/tmp/ntx_bench_XXXXXX";
    dir = ::mkdtemp(tmpl);
    write_table(dir + "/BIG.DBF");
    zephol::clipper::dbDinit(&code);
    code.auto_open = 0;
    std::string path = dir + "/BIG.DBF";
    data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
  }
  ~Bench() {
    if (data) dbDclose(data);
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  DBTGTAG* build(const char* file, const char* expr) {
    std::string path = dir + "/" + file;
    DBTGINFO info{path.c_str(), expr, nullptr, 0, 0};
    return dbTgcreate(data, &info, nullptr, nullptr);
  }
  // The tags the later benchmarks use, built on first need.
  void ready() {
    if (!name) name = build("NAME.NTX", "NAME");
    if (!amount) amount = build("AMOUNT.NTX", "AMOUNT");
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
    DBTGTAG* tag = b.build("BUILD.NTX", expr);
    if (!tag) state.SkipWithError("build failed");
    else dbIclose(tag->index);
  }
  state.counters["peak_rss_growth_kb"] = static_cast<double>(peak_kb() - before);
}
void BM_BuildName(benchmark::State& state) { Build(state, "NAME"); }
void BM_BuildAmount(benchmark::State& state) { Build(state, "AMOUNT"); }

void BM_Seek100k(benchmark::State& state) {
  Bench& b = bench();
  b.ready();
  std::mt19937 rng(3);
  std::vector<std::string> keys;
  for (int i = 0; i < 100000; ++i) {
    char k[32];
    std::snprintf(k, sizeof k, "%s %u", kNames[rng() % 16], static_cast<unsigned>(rng() % 100000));
    keys.emplace_back(k);
  }
  long found = 0;
  for (auto _ : state) {
    for (std::string& k : keys) {
      std::vector<char> buf(k.begin(), k.end());
      buf.push_back('\0');
      found += dbTgseek(b.name, buf.data(), static_cast<int>(k.size())) == 0;
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_WalkAll(benchmark::State& state) {
  Bench& b = bench();
  b.ready();
  long keys = 0;
  for (auto _ : state) {
    keys = 0;
    dbTgtop(b.name);
    while (dbTgrecno(b.name) > 0) {
      ++keys;
      if (dbTgskip(b.name, 1) != 1) break;
    }
  }
  state.counters["keys"] = static_cast<double>(keys);
}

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
BENCHMARK(BM_Seek100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Edit10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
