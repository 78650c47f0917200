// Pack of a generated million-record table (NAME C(20), CODE C(10),
// AMOUNT N(12,2), DUE D, NOTES M) with 10 % of its records deleted, a memo
// on every tenth record and two NTX indexes (NAME, AMOUNT): the engine's
// pack with its rebuilds against a plain rewrite done record by record (one
// record per read, three per write, memo blocks one by one) followed by the
// same rebuilds. Reports the times and the peak memory, first for a table a
// tenth the size, so that the two peaks show the memory does not grow with
// the table.
//
//   pack_bench [records]      (default 1000000)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_tables.h"
#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "engine/index/pack.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

constexpr int kMemoWidth = 10;
constexpr int kBlock = 512;

void fail(const char* what) {
  std::fprintf(stderr, "pack_bench: %s\n", what);
  std::exit(1);
}

// The table with memo field and its DBT: every tenth record has a memo of
// 60 to 700 bytes, one record in ten is deleted.
void write_memo_table(const std::string& dir, long count) {
  std::vector<BenchField> fields = million_fields();
  fields.push_back({"NOTES", 'M', kMemoWidth, 0});
  std::mt19937 rng(7);
  FILE* dbt = std::fopen((dir + "/T.DBT").c_str(), "wb");
  if (!dbt) fail("cannot write the memo file");
  std::vector<char> block(kBlock, 0);
  std::fwrite(block.data(), 1, kBlock, dbt);
  long next = 1;
  write_table(dir + "/T.DBF", fields, count, [&](long r) {
    std::string rec = random_record(rng);
    if (rng() % 10 == 0) rec[0] = '*';
    char ref[kMemoWidth + 1];
    std::memset(ref, ' ', kMemoWidth);
    if (r % 10 == 0) {
      std::string text(60 + rng() % 640, static_cast<char>('a' + r % 26));
      text += '\x1A';
      long blocks = static_cast<long>((text.size() + kBlock - 1) / kBlock);
      text.resize(static_cast<size_t>(blocks * kBlock), '\0');
      std::fwrite(text.data(), 1, text.size(), dbt);
      dbUltoa(next, ref, kMemoWidth);
      next += blocks;
    }
    return rec + std::string(ref, kMemoWidth);
  });
  uint8_t head[4];
  dbBput32le(head, static_cast<uint32_t>(next));
  std::fseek(dbt, 0, SEEK_SET);
  std::fwrite(head, 1, 4, dbt);
  if (std::fclose(dbt) != 0) fail("cannot write the memo file");
  // The version of a table with a DBT.
  int fd = ::open((dir + "/T.DBF").c_str(), O_WRONLY);
  uint8_t version = 0x83;
  if (fd < 0 || ::pwrite(fd, &version, 1, 0) != 1) fail("cannot mark the table");
  ::close(fd);
}

void copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY), out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat st{};
  if (in < 0 || out < 0 || ::fstat(in, &st) != 0) fail("cannot copy");
  off_t left = st.st_size;
  while (left > 0) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n <= 0) fail("cannot copy");
    left -= n;
  }
  ::close(in);
  ::close(out);
}

// A fresh copy of the generated table with its two indexes in `work`.
void fresh_copy(const std::string& base, const std::string& work) {
  for (const char* f : {"T.DBF", "T.DBT", "NAME.NTX", "AMOUNT.NTX"}) copy_file(base + "/" + f, work + "/" + f);
  for (const char* f : {"T.BAK", "T.TBK"}) ::unlink((work + "/" + f).c_str());
}

void build_indexes(const std::string& dir) {
  DBCCODE code{};
  dbDinit_config(&code, Config::clipper);
  code.auto_open = 0;
  std::string path = dir + "/T.DBF";
  DBDDATA* data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
  if (!data) fail("cannot open the table");
  for (auto [file, expr] : {std::pair{"NAME.NTX", "NAME"}, std::pair{"AMOUNT.NTX", "AMOUNT"}}) {
    std::string at = dir + "/" + file;
    DBTGINFO info{at.c_str(), expr, nullptr, 0, 0};
    DBTGTAG* tag = dbTgcreate(data, &info, nullptr, nullptr);
    if (!tag) fail("cannot build an index");
    dbIclose(tag->index);
  }
  dbDclose(data);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> index_names(const std::string& dir) {
  return {dir + "/NAME.NTX", dir + "/AMOUNT.NTX"};
}

int rebuild(const std::string& dir) {
  std::vector<std::string> names = index_names(dir);
  const char* list[] = {names[0].c_str(), names[1].c_str()};
  return dbRreindex_files((dir + "/T.DBF").c_str(), list, 2, 0, nullptr);
}

// The engine's pack with its rebuilds (or without them).
double engine_pack(const std::string& dir, long* kept, bool rebuild = true) {
  std::vector<std::string> names = index_names(dir);
  const char* list[] = {names[0].c_str(), names[1].c_str()};
  std::string path = dir + "/T.DBF";
  DBRPACK pack{};
  pack.path = path.c_str();
  pack.indexes = list;
  pack.index_count = rebuild ? 2 : 0;
  DBRRESULT result{};
  auto start = std::chrono::steady_clock::now();
  if (dbRpack(&pack, &result) != 0) fail("pack failed");
  *kept = result.kept;
  return seconds_since(start);
}

// The plain rewrite: one record per read, up to three per write, each memo
// block read and written on its own; then the same rebuilds.
double naive_pack(const std::string& dir, double* rewrite_only) {
  auto start = std::chrono::steady_clock::now();
  std::string path = dir + "/T.DBF", memo = dir + "/T.DBT";
  if (::rename(path.c_str(), (dir + "/T.BAK").c_str()) != 0 || ::rename(memo.c_str(), (dir + "/T.TBK").c_str()) != 0)
    fail("cannot back up");
  int in = ::open((dir + "/T.BAK").c_str(), O_RDONLY), min = ::open((dir + "/T.TBK").c_str(), O_RDONLY);
  int out = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  int mout = ::open(memo.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  uint8_t head[32];
  if (::pread(in, head, 32, 0) != 32) fail("cannot read");
  unsigned hl = dbBget16le(head + 8), rl = dbBget16le(head + 10);
  long count = static_cast<long>(dbBget32le(head + 4));
  std::vector<char> header(hl);
  if (::pread(in, header.data(), hl, 0) != static_cast<ssize_t>(hl) || ::write(out, header.data(), hl) != hl)
    fail("cannot copy the header");
  std::vector<char> block(kBlock, 0);
  if (::write(mout, block.data(), kBlock) != kBlock) fail("cannot write the memo");
  long next = 1, kept = 0;
  std::vector<char> rec(rl), group(3 * rl);
  int in_group = 0;
  ::lseek(in, hl, SEEK_SET);
  for (long r = 0; r < count; ++r) {
    if (::read(in, rec.data(), rl) != static_cast<ssize_t>(rl)) fail("cannot read a record");
    if (rec[0] == '*') continue;
    long old_block = std::atol(std::string(rec.data() + rl - kMemoWidth, kMemoWidth).c_str());
    if (old_block > 0) {
      long first = next;
      for (long b = old_block;; ++b) {
        if (::pread(min, block.data(), kBlock, b * kBlock) != kBlock) fail("cannot read a memo");
        if (::pwrite(mout, block.data(), kBlock, next * kBlock) != kBlock) fail("cannot write a memo");
        ++next;
        if (std::memchr(block.data(), 0x1A, kBlock)) break;
      }
      dbUltoa(first, rec.data() + rl - kMemoWidth, kMemoWidth);
    }
    std::memcpy(group.data() + in_group * rl, rec.data(), rl);
    ++kept;
    if (++in_group == 3) {
      if (::write(out, group.data(), 3 * rl) != static_cast<ssize_t>(3 * rl)) fail("cannot write records");
      in_group = 0;
    }
  }
  if (in_group && ::write(out, group.data(), in_group * rl) != static_cast<ssize_t>(in_group * rl))
    fail("cannot write records");
  char end = 0x1A;
  uint8_t bytes[4];
  dbBput32le(bytes, static_cast<uint32_t>(kept));
  if (::write(out, &end, 1) != 1 || ::pwrite(out, bytes, 4, 4) != 4) fail("cannot finish the table");
  dbBput32le(bytes, static_cast<uint32_t>(next));
  if (::pwrite(mout, bytes, 4, 0) != 4) fail("cannot finish the memo");
  for (int fd : {in, min, out, mout}) ::close(fd);
  *rewrite_only = seconds_since(start);
  if (rebuild(dir) != 0) fail("rebuild failed");
  return seconds_since(start);
}

void run(long records, bool compare) {
  std::string base = make_temp_dir("pack_bench_base_"), work = make_temp_dir("pack_bench_work_");
  write_memo_table(base, records);
  build_indexes(base);
  double best = 1e9;
  long kept = 0;
  for (int i = 0; i < 3; ++i) {
    fresh_copy(base, work);
    double t = engine_pack(work, &kept);
    if (t < best) best = t;
  }
  double alone = 1e9;
  for (int i = 0; i < 3; ++i) {
    fresh_copy(base, work);
    double t = engine_pack(work, &kept, false);
    if (t < alone) alone = t;
  }
  std::printf("%8ld records: pack + rebuild of 2 NTX (best of 3) %.3f s (the rewrite alone %.3f s), %ld kept; "
              "peak memory so far %ld KiB\n",
              records, best, alone, kept, peak_kb());
  if (compare) {
    fresh_copy(base, work);
    double rewrite_only = 0;
    double naive = naive_pack(work, &rewrite_only);
    std::printf("%8ld records: record-by-record rewrite %.3f s, + the same rebuilds %.3f s; engine pack is %.0f %% of it\n",
                records, rewrite_only, naive, 100.0 * best / naive);
  }
  remove_dir(base);
  remove_dir(work);
}

}  // namespace

int main(int argc, char** argv) {
  install_quiet_hooks();
  long records = argc > 1 ? std::atol(argv[1]) : kMillion;
  if (records < 10) fail("give at least 10 records");
  run(records / 10, false);
  run(records, true);
  return 0;
}
