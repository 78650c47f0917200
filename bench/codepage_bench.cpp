// zephol-tool dump --csv of the million-record table with Cyrillic names
// (bytes 0xC0-0xFF in NAME): read in Windows-1251, as its header declares,
// and the same table read as Windows-1252 (--codepage 1252), the single-byte
// path every table took before it had a code page of its own. Both produce
// about the same number of UTF-8 bytes (every letter two), so the figures
// compare the conversions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench_harness.h"
#include "bench/bench_tables.h"

namespace {

using namespace zephol::bench;

// The shared table's records with every letter of NAME made a Cyrillic one
// (Windows-1251: A-Z to 0xC0-0xD9, a-z to 0xE0-0xF9); byte 29 says 1251.
struct CyrillicTable {
  std::string dir = make_temp_dir("codepage_bench_");
  std::string path = dir + "/CYR.DBF";
  CyrillicTable() {
    std::mt19937 rng(kMillionSeed);
    write_table(path, million_fields(), bench_records(), [&](long) {
      std::string rec = random_record(rng);
      for (int i = 1; i <= 20; ++i) {
        unsigned char& c = reinterpret_cast<unsigned char&>(rec[static_cast<size_t>(i)]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(0xC0 + (c - 'A'));
        else if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(0xE0 + (c - 'a'));
      }
      return rec;
    });
    const unsigned char driver = 0xC9;
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0 || ::pwrite(fd, &driver, 1, 29) != 1) std::abort();
    ::close(fd);
  }
  ~CyrillicTable() { remove_dir(dir); }
};

const CyrillicTable& table() {
  static const CyrillicTable t;
  return t;
}

void dump_csv(benchmark::State& state, const char* option) {
  const std::string command = std::string("'") + ZEPHOL_TOOL + "' dump --csv " + option + " '" + table().path + "' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("dump --csv failed");
  state.counters["records"] = static_cast<double>(bench_records());
}

BENCHMARK_CAPTURE(dump_csv, cp1251_from_header, "")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(dump_csv, read_as_cp1252, "--codepage 1252")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
