#include "bench/bench_harness.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/core/hooks.h"
#include "engine/index/index.h"

namespace zephol::bench {

using namespace zephol::engine;

namespace {
int quiet_box(const char* text, const char*, unsigned) {
  std::fprintf(stderr, "engine: %s\n", text);
  return IDOK;
}
}  // namespace

void install_quiet_hooks() {
  EngineHooks hooks{};
  hooks.message_box = quiet_box;
  dbHooks_install(hooks);
}

std::string make_temp_dir(const char* prefix) {
  std::string templ = std::string("/tmp/") + prefix + "XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    std::fprintf(stderr, "could not make %s\n", templ.c_str());
    std::abort();
  }
  return buf.data();
}

void remove_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

MillionTable::MillionTable(const char* prefix, Config config) : MillionTable(prefix, config, write_million_table) {}

MillionTable::MillionTable(const char* prefix, Config config, const std::function<void(const std::string&)>& write)
    : dir(make_temp_dir(prefix)) {
  install_quiet_hooks();
  std::string table = path("BIG.DBF");
  write(table);
  dbDinit_config(&code, config);
  code.auto_open = 0;
  data = dbDopen(&code, table.c_str(), ::open(table.c_str(), O_RDWR));
}

MillionTable::~MillionTable() {
  if (data) dbDclose(data);
  remove_dir(dir);
}

std::string MillionTable::path(const char* file) const { return dir + "/" + file; }

int run_benchmarks(int argc, char** argv) {
  // ZEPHOL_BENCH_STORE_MB: the index page stores' bound, in place of the
  // machine's default.
  if (const char* mb = std::getenv("ZEPHOL_BENCH_STORE_MB")) dbIstore_bound(std::atol(mb) << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace zephol::bench
