// Reading the dialects: every table of the corpus (../shared/corpus) opened
// and dumped as CSV, the way zephol-tool dump --csv reads it; and a table of
// a million records walked in the order of an index over its integer field,
// every field of every record decoded to its CSV text and its memo read:
//   Visual FoxPro: ID I, RATIO B, PRICE Y, STAMP T, NOTES M (FPT, 4-byte
//                  binary block numbers), walked through a CDX tag;
//   dBASE III:     ID N(11), RATIO N(20,6), PRICE N(20,4), DAY D, TIME
//                  C(12), NOTES M (DBT), walked through an NTX index, the
//                  index the Clipper configuration of such tables has.
// Both hold the same values; every tenth record has a memo of 40
// characters. The Scan benchmarks read the same records in record order
// without an index: the decoding alone.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_tables.h"
#include "engine/core/bytes.h"
#include "engine/core/csv.h"
#include "engine/core/dbf_layout.h"
#include "engine/core/hooks.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

// ---- The corpus -------------------------------------------------------

// The .dbf of each corpus folder, in folder order.
std::vector<std::string> corpus_tables() {
  std::vector<std::string> tables;
  DIR* root = ::opendir(ZEPHOL_CORPUS);
  if (!root) return tables;
  std::vector<std::string> folders;
  while (dirent* e = ::readdir(root))
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9') folders.push_back(e->d_name);
  ::closedir(root);
  std::sort(folders.begin(), folders.end());
  for (const std::string& folder : folders) {
    const std::string dir = std::string(ZEPHOL_CORPUS) + "/" + folder;
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      const size_t n = std::strlen(e->d_name);
      if (n > 4 && strcasecmp(e->d_name + n - 4, ".dbf") == 0) tables.push_back(dir + "/" + e->d_name);
    }
    ::closedir(d);
  }
  return tables;
}

// The configuration the tool gives a table: its header's, or FoxPro when an
// FPT lies beside it.
Config config_of(const std::string& path) {
  uint8_t head[32] = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const long n = fd >= 0 ? static_cast<long>(::pread(fd, head, sizeof head, 0)) : 0;
  if (fd >= 0) ::close(fd);
  const int foxpro = dbDfoxpro_header(head, n);
  if (foxpro >= 0) return foxpro ? Config::foxpro : Config::clipper;
  const std::string base = path.substr(0, path.size() - 3);
  return ::access((base + "fpt").c_str(), F_OK) == 0 || ::access((base + "FPT").c_str(), F_OK) == 0 ? Config::foxpro
                                                                                                     : Config::clipper;
}

// Every live record of the table as CSV into `out`; false when the table
// does not open. A value that cannot be read (a damaged memo) is left empty.
bool table_csv(const std::string& path, std::string* out) {
  DBCCODE code;
  dbDinit_config(&code, config_of(path));
  code.auto_open = 0;
  DBDDATA* data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!data) return false;
  std::string value;
  const long count = dbDreccount(data);
  for (long r = 1; r <= count; ++r) {
    if (dbDgo(data, r) != 0) break;
    if (data->record[0] == '*') continue;
    for (int i = 0; i < data->field_count; ++i) {
      if (i) *out += ',';
      if (dbCSVvalue(&data->fields[i], nullptr, &value) < 0) {
        value.clear();
        dbUset_error(&code, 0);
      }
      *out += dbCSVfield(value);
    }
    *out += "\r\n";
  }
  dbDclose(data);
  return true;
}

// The corpus holds tables that are refused and memos that are damaged, as
// the tool reports them: here they are counted, not shown.
int silent_box(const char*, const char*, unsigned) { return IDOK; }

void BM_CorpusOpenAndDumpCsv(benchmark::State& state) {
  EngineHooks hooks{};
  hooks.message_box = silent_box;
  dbHooks_install(hooks);
  const std::vector<std::string> tables = corpus_tables();
  if (tables.empty()) state.SkipWithError("no corpus at " ZEPHOL_CORPUS);
  long opened = 0, bytes = 0;
  std::string csv;
  for (auto _ : state) {
    opened = 0;
    bytes = 0;
    for (const std::string& t : tables) {
      csv.clear();
      opened += table_csv(t, &csv);
      bytes += static_cast<long>(csv.size());
      benchmark::DoNotOptimize(csv.data());
    }
  }
  state.counters["tables"] = static_cast<double>(tables.size());
  state.counters["opened"] = static_cast<double>(opened);
  state.counters["csv_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CorpusOpenAndDumpCsv)->Unit(benchmark::kMillisecond);

// ---- The million-record tables ----------------------------------------

constexpr int kMemoEvery = 10;
constexpr int kMemoLength = 40;
constexpr long kDayOne = 2451545;  // 2000-01-01

// The values of record r, the same in both tables.
struct Values {
  int32_t id;
  double ratio;
  int64_t price;  // ten-thousandths
  int32_t day;    // Julian day
  int32_t ms;     // of the day
  bool memo;
};
Values values_of(std::mt19937& rng, long r) {
  Values v;
  v.id = static_cast<int32_t>(rng() % 2000000000) - 1000000000;
  v.ratio = static_cast<double>(static_cast<int32_t>(rng() % 2000000)) / 64.0;
  v.price = static_cast<int64_t>(rng() % 1000000000000ull) - 500000000000ll;
  v.day = static_cast<int32_t>(kDayOne + rng() % 9000);
  v.ms = static_cast<int32_t>(rng() % 86400000);
  v.memo = r % kMemoEvery == 0;
  return v;
}
std::string memo_text(long r) {
  char text[kMemoLength + 1];
  std::snprintf(text, sizeof text, "Notes of record %-24ld", r);
  return std::string(text, kMemoLength);
}

void put_le(std::string* s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *s += static_cast<char>(v >> (8 * i));
}
void put_be(std::string* s, uint32_t v) {
  for (int i = 3; i >= 0; --i) *s += static_cast<char>(v >> (8 * i));
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    std::abort();
  }
}

// The Visual FoxPro table and its FPT (64-byte blocks, memos from block 8).
void write_visual_foxpro(const std::string& dir, long count) {
  struct Field {
    const char* name;
    char type;
    int length, decimals;
  };
  const Field fields[] = {{"ID", 'I', 4, 0}, {"RATIO", 'B', 8, 6}, {"PRICE", 'Y', 8, 4}, {"STAMP", 'T', 8, 0},
                          {"NOTES", 'M', 4, 0}};
  const int record_length = 1 + 4 + 8 + 8 + 8 + 4;
  std::string head(32, '\0');
  head[0] = 0x30;
  head[1] = 126, head[2] = head[3] = 1;
  head[28] = 0x02;  // a memo file
  head[29] = 0x03;  // Windows-1252
  int offset = 1;
  for (const Field& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    d[11] = f.type;
    dbBput32le(reinterpret_cast<uint8_t*>(&d[12]), static_cast<uint32_t>(offset));
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    head += d;
    offset += f.length;
  }
  head += '\x0D';
  head += std::string(263, '\0');
  dbBput32le(reinterpret_cast<uint8_t*>(&head[4]), static_cast<uint32_t>(count));
  dbBput16le(reinterpret_cast<uint8_t*>(&head[8]), static_cast<uint16_t>(head.size()));
  dbBput16le(reinterpret_cast<uint8_t*>(&head[10]), static_cast<uint16_t>(record_length));
  std::string table = head, memo(512, '\0');
  table.reserve(head.size() + static_cast<size_t>(count) * record_length + 1);
  memo[7] = 64;  // block size, big-endian at 6
  uint32_t block = 8;
  std::mt19937 rng(kMillionSeed);
  for (long r = 1; r <= count; ++r) {
    const Values v = values_of(rng, r);
    table += ' ';
    put_le(&table, static_cast<uint32_t>(v.id), 4);
    uint64_t bits;
    std::memcpy(&bits, &v.ratio, sizeof bits);
    put_le(&table, bits, 8);
    put_le(&table, static_cast<uint64_t>(v.price), 8);
    put_le(&table, static_cast<uint32_t>(v.day), 4);
    put_le(&table, static_cast<uint32_t>(v.ms), 4);
    put_le(&table, v.memo ? block : 0, 4);
    if (!v.memo) continue;
    put_be(&memo, 1);  // text
    put_be(&memo, kMemoLength);
    memo += memo_text(r);
    memo.resize((block + 1) * 64, '\0');  // 8 + 40 bytes: one block
    ++block;
  }
  table += '\x1A';
  for (int i = 0; i < 4; ++i) memo[i] = static_cast<char>(block >> (8 * (3 - i)));
  write_file(dir + "/VFP.DBF", table);
  write_file(dir + "/VFP.FPT", memo);
}

// The dBASE III table and its DBT (512-byte blocks, memos from block 1).
void write_dbase3(const std::string& dir, long count) {
  const std::vector<BenchField> fields = {{"ID", 'N', 11, 0},   {"RATIO", 'N', 20, 6}, {"PRICE", 'N', 20, 4},
                                          {"DAY", 'D', 8, 0},   {"TIME", 'C', 12, 0},  {"NOTES", 'M', 10, 0}};
  std::string memo(512, '\0');
  long block = 1;
  std::mt19937 rng(kMillionSeed);
  const std::string path = dir + "/DB3.DBF";
  write_table(path, fields, count, [&](long r) {
    const Values v = values_of(rng, r);
    char day[9];
    dbAassign(day, v.day);
    char rec[128];
    std::snprintf(rec, sizeof rec, " %11d%20.6f%20.4f%.8s%02d:%02d:%02d.%03d", v.id, v.ratio,
                  static_cast<double>(v.price) / 10000.0, day, v.ms / 3600000, v.ms / 60000 % 60, v.ms / 1000 % 60,
                  v.ms % 1000);
    std::string record(rec);
    if (!v.memo) return record + std::string(10, ' ');
    std::snprintf(rec, sizeof rec, "%10ld", block);
    memo += memo_text(r) + "\x1A\x1A";
    memo.resize(static_cast<size_t>(block + 1) * 512, '\0');
    ++block;
    return record + rec;
  });
  dbBput32le(reinterpret_cast<uint8_t*>(&memo[0]), static_cast<uint32_t>(block));
  write_file(dir + "/DB3.DBT", memo);
  // The version of a dBASE III table with a memo file.
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f || std::fputc(0x83, f) == EOF || std::fclose(f) != 0) std::abort();
}

// One of the two tables open with its index over ID.
struct Walked {
  std::string dir;
  DBCCODE code{};
  DBDDATA* data = nullptr;
  DBIINDEX* index = nullptr;
  DBTGTAG* tag = nullptr;

  explicit Walked(bool visual_foxpro) : dir(make_temp_dir("dialect_bench_")) {
    install_quiet_hooks();
    const long count = bench_records();
    const char* table = visual_foxpro ? "VFP.DBF" : "DB3.DBF";
    visual_foxpro ? write_visual_foxpro(dir, count) : write_dbase3(dir, count);
    dbDinit_config(&code, visual_foxpro ? Config::foxpro : Config::clipper);
    code.auto_open = 0;
    const std::string path = dir + "/" + table;
    data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!data) return;
    const std::string at = dir + (visual_foxpro ? "/VFP.CDX" : "/DB3ID.NTX");
    DBTGINFO info{"ID", "ID", nullptr, 0, 0};
    index = dbIcreate(data, at.c_str(), &info, nullptr);
    if (index) {
      dbIunlock(index);
      tag = dbIfirst_tag(index);
    }
  }
  ~Walked() {
    if (index) dbIclose(index);
    if (data) dbDclose(data);
    remove_dir(dir);
  }
  Walked(const Walked&) = delete;
  Walked& operator=(const Walked&) = delete;
};

Walked& walked(bool visual_foxpro) {
  static Walked vfp(true), db3(false);
  return visual_foxpro ? vfp : db3;
}

// Reads record `recno` and every field of it as CSV text, adding the
// bytes of it all to `bytes`; false (the benchmark marked failed) when it
// cannot be read.
bool decode_record(benchmark::State& state, DBDDATA* data, long recno, std::string* value, long* bytes) {
  bool read = dbDgo(data, recno) == 0;
  for (int i = 0; read && i < data->field_count; ++i) {
    read = dbCSVvalue(&data->fields[i], nullptr, value) >= 0;
    *bytes += static_cast<long>(value->size());
  }
  if (!read) state.SkipWithError("a record could not be read");
  return read;
}

// Every record decoded: in the order of the index over ID (`walk`), or in
// record order.
void read_all(benchmark::State& state, bool visual_foxpro, bool walk) {
  Walked& w = walked(visual_foxpro);
  if (!w.tag) {
    state.SkipWithError("the table or its index could not be made");
    return;
  }
  std::string value;
  long records = 0, bytes = 0;
  for (auto _ : state) {
    records = bytes = 0;
    if (walk) {
      if (dbTgtop(w.tag) < 0) state.SkipWithError("top failed");
      for (long recno = dbTgrecno(w.tag); recno > 0 && decode_record(state, w.data, recno, &value, &bytes);
           recno = dbTgskip(w.tag, 1) == 1 ? dbTgrecno(w.tag) : 0)
        ++records;
      dbIunlock(w.index);
    } else {
      const long count = dbDreccount(w.data);
      for (long r = 1; r <= count && decode_record(state, w.data, r, &value, &bytes); ++r) ++records;
    }
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["value_bytes"] = static_cast<double>(bytes);
}

void BM_WalkVisualFoxProThroughCdx(benchmark::State& state) { read_all(state, true, true); }
void BM_WalkDbase3ThroughNtx(benchmark::State& state) { read_all(state, false, true); }
void BM_ScanVisualFoxPro(benchmark::State& state) { read_all(state, true, false); }
void BM_ScanDbase3(benchmark::State& state) { read_all(state, false, false); }
BENCHMARK(BM_WalkVisualFoxProThroughCdx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkDbase3ThroughNtx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanVisualFoxPro)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDbase3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
