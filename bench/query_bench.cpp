// Equality queries through SQL on a generated million-record table of nine
// short fields (NAME C(20), CODE C(10), AMOUNT N(12,2), DUE D, then CITY
// C(12), QTY N(5), PAID L, RATE N(6,3), NOTE C(8)): `CODE = ?` and `AMOUNT = ?`
// sought through NTX indexes on those fields, against the same conditions
// written `+CODE = ?` and `+AMOUNT = ?`, which SQLite cannot hand to an
// index, so every record is read. Each iteration runs one query with the
// next of 64 values taken from the table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_tables.h"
#include "engine/engine.h"
#include "engine/index/index.h"
#include "tools/dbf-sqlite/dbf_vtab.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

// The shared table's four fields and records, and five more fields.
void write_nine_fields(const std::string& path) {
  std::vector<BenchField> fields = million_fields();
  for (BenchField f : std::initializer_list<BenchField>{
           {"CITY", 'C', 12, 0}, {"QTY", 'N', 5, 0}, {"PAID", 'L', 1, 0}, {"RATE", 'N', 6, 3}, {"NOTE", 'C', 8, 0}})
    fields.push_back(f);
  static const char* const kCities[] = {"Rome", "Berlin", "Lisbon", "Oslo", "Zagreb", "Quito", "Lima", "Perth"};
  std::mt19937 rng(kMillionSeed);
  write_table(path, fields, bench_records(), [&](long) {
    char rest[64];
    std::snprintf(rest, sizeof rest, "%-12s%5u%c%6.3f%-8s", kCities[rng() % 8], static_cast<unsigned>(rng() % 100000),
                  rng() % 2 ? 'T' : 'F', static_cast<double>(rng() % 99999) / 1000, rng() % 4 ? "ok" : "");
    return random_record(rng) + rest;
  });
}

struct Bench : MillionTable {
  sqlite3* db = nullptr;
  std::vector<std::string> codes;
  std::vector<double> amounts;

  Bench() : MillionTable("query_bench_", Config::clipper, write_nine_fields) {
    for (const char* field : {"CODE", "AMOUNT"}) {
      std::string file = path((std::string(field) + ".NTX").c_str());
      DBTGINFO info{file.c_str(), field, nullptr, 0, 0};
      if (DBIINDEX* index = dbIcreate(data, file.c_str(), &info, nullptr)) dbIclose(index);
    }
    sqlite3_open(":memory:", &db);
    std::string skipped;
    zephol::dbfsql::ModuleOptions options;
    options.directory = dir;
    zephol::dbfsql::RegisterModule(db, options);
    zephol::dbfsql::CreateTables(db, dir, &skipped);
    exec("SELECT zephol_index('BIG', '" + path("CODE.NTX") + "'), zephol_index('BIG', '" + path("AMOUNT.NTX") + "')");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT CODE, AMOUNT FROM BIG WHERE rowid % 15601 = 7 LIMIT 64", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      codes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      amounts.push_back(sqlite3_column_double(stmt, 1));
    }
    sqlite3_finalize(stmt);
  }
  ~Bench() { sqlite3_close(db); }
  void exec(const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
};

Bench& bench() {
  static Bench b;
  return b;
}

// Runs `sql` with each value in turn; reports the rows found per query.
void run(benchmark::State& state, const char* sql, bool text) {
  Bench& b = bench();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(b.db, sql, -1, &stmt, nullptr) != SQLITE_OK || b.codes.empty()) {
    state.SkipWithError("the table is not there");
    return;
  }
  size_t i = 0;
  long rows = 0, queries = 0;
  for (auto _ : state) {
    size_t k = i++ % b.codes.size();
    if (text) sqlite3_bind_text(stmt, 1, b.codes[k].c_str(), -1, SQLITE_STATIC);
    else sqlite3_bind_double(stmt, 1, b.amounts[k]);
    if (sqlite3_step(stmt) == SQLITE_ROW) rows += sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    ++queries;
  }
  sqlite3_finalize(stmt);
  state.counters["rows_per_query"] = queries ? static_cast<double>(rows) / static_cast<double>(queries) : 0;
}

void BM_CodeThroughIndex(benchmark::State& state) { run(state, "SELECT count(*) FROM BIG WHERE CODE = ?", true); }
void BM_CodeScanned(benchmark::State& state) { run(state, "SELECT count(*) FROM BIG WHERE +CODE = ?", true); }
void BM_AmountThroughIndex(benchmark::State& state) {
  run(state, "SELECT count(*) FROM BIG WHERE AMOUNT = ?", false);
}
void BM_AmountScanned(benchmark::State& state) { run(state, "SELECT count(*) FROM BIG WHERE +AMOUNT = ?", false); }

// A whole scan summing one column, through the module and on a native
// SQLite table holding the same rows (made once, outside the clock).
void sum(benchmark::State& state, const char* table) {
  Bench& b = bench();
  static const bool native = [&b] {
    b.exec("CREATE TABLE NATIVE AS SELECT * FROM BIG");
    return true;
  }();
  (void)native;
  std::string sql = std::string("SELECT count(*), sum(AMOUNT) FROM ") + table;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(b.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError("the table is not there");
    return;
  }
  for (auto _ : state) {
    if (sqlite3_step(stmt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_double(stmt, 1));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}
void BM_SumScanned(benchmark::State& state) { sum(state, "BIG"); }
void BM_SumNative(benchmark::State& state) { sum(state, "NATIVE"); }

// 10k record edits changing both indexed fields (CODE and AMOUNT), one
// `UPDATE ... WHERE rowid = ?` each through the module, against the same
// edits made through the engine as the application makes them (record
// lock, read, change, write with both indexes kept). Each run has its own
// records and values, made before the clock runs.
struct Edit {
  long recno;
  std::string code;
  double amount;
};

std::vector<Edit> edits(std::mt19937& rng) {
  std::vector<Edit> out(10000);
  for (Edit& e : out) {
    e.recno = 1 + static_cast<long>(rng() % static_cast<unsigned long>(bench_records()));
    e.code = "E" + std::to_string(rng() % 1000000);
    e.amount = static_cast<double>(rng() % 10000000) / 100;
  }
  return out;
}

void BM_Update10kThroughSql(benchmark::State& state) {
  Bench& b = bench();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(b.db, "UPDATE BIG SET CODE = ?1, AMOUNT = ?2 WHERE rowid = ?3", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(b.db));
    return;
  }
  std::mt19937 rng(11);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Edit> work = edits(rng);
    state.ResumeTiming();
    for (const Edit& e : work) {
      sqlite3_bind_text(stmt, 1, e.code.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(stmt, 2, e.amount);
      sqlite3_bind_int64(stmt, 3, e.recno);
      if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(b.db));
      sqlite3_reset(stmt);
    }
  }
  sqlite3_finalize(stmt);
}

void BM_Update10kThroughEngine(benchmark::State& state) {
  Bench& b = bench();
  for (const char* file : {"CODE.NTX", "AMOUNT.NTX"}) {
    std::string at = b.path(file);
    if (!dbDindex(b.data, file) && !dbIopen(b.data, at.c_str(), ::open(at.c_str(), O_RDWR | O_CLOEXEC)))
      state.SkipWithError("the indexes are not there");
  }
  DBFFIELD* code = dbDfield(b.data, "CODE");
  DBFFIELD* amount = dbDfield(b.data, "AMOUNT");
  std::mt19937 rng(12);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Edit> work = edits(rng);
    state.ResumeTiming();
    for (const Edit& e : work) {
      char text[32];
      if (dbDlock(b.data, e.recno) != 0 || dbDgo(b.data, e.recno) != 0) state.SkipWithError("read failed");
      std::string c = e.code;
      c.resize(code->length, ' ');
      std::memcpy(dbFassign_ptr(code), c.data(), code->length);
      std::snprintf(text, sizeof text, "%*.*f", amount->length, amount->decimals, e.amount);
      std::memcpy(dbFassign_ptr(amount), text, amount->length);
      if (dbDwrite(b.data, e.recno) != 0 || dbDunlock_all(b.data) != 0) state.SkipWithError("write failed");
    }
  }
}

BENCHMARK(BM_SumScanned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeThroughIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodeScanned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AmountThroughIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AmountScanned)->Unit(benchmark::kMillisecond);
// The edits change the table: they run after every query above.
BENCHMARK(BM_Update10kThroughSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update10kThroughEngine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
