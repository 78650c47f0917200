// Tables the benchmarks generate: a DBF writer for fields and records given
// here, and the million-record table most benchmarks share (NAME C(20),
// CODE C(10), AMOUNT N(12,2), DUE D) with its random names and records.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zephol::bench {

// One field of a generated table.
struct BenchField {
  const char* name;  // up to 10 characters
  char type;         // 'C', 'N', 'D', ...
  int length;        // width in the record (up to 255)
  int decimals;      // decimals of a numeric field
};

// Writes a table without memo: header, descriptors, then records 1 to
// `count` as `record(r)` gives them (deletion flag first, as long as the
// fields together plus one), then the end mark. Aborts with a message when
// the file cannot be written.
void write_table(const std::string& path, const std::vector<BenchField>& fields, long count,
                 const std::function<std::string(long)>& record);

// ---- The million-record table -----------------------------------------

inline constexpr long kMillion = 1000000;
inline constexpr int kMillionRecordLength = 1 + 20 + 10 + 12 + 8;
// NAME C(20), CODE C(10), AMOUNT N(12,2), DUE D.
const std::vector<BenchField>& million_fields();

// A name as NAME holds it: a surname and a number below 100000.
std::string random_name(std::mt19937& rng);
// One record: a random name, code, amount (-1000000.00 to 999999.99) and date.
std::string random_record(std::mt19937& rng);
// Records in the shared table: kMillion, or the count the environment
// variable ZEPHOL_BENCH_RECORDS gives (100000 and 10000000 show how the costs
// grow).
long bench_records();
// The table of bench_records() random records (the same ones every time):
// random_record in turn from a generator seeded with kMillionSeed.
inline constexpr unsigned kMillionSeed = 2024;
void write_million_table(const std::string& path);

}  // namespace zephol::bench
