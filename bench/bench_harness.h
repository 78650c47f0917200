// What the engine benchmarks share: quiet engine hooks, a temporary
// directory, the peak memory figure, the million-record table opened in a
// context, and running the registered benchmarks.
#pragma once

#include <functional>
#include <string>

#include "engine/core/context.h"
#include "engine/core/table.h"

namespace zephol::bench {

// Engine messages go to stderr; no box waits for an answer.
void install_quiet_hooks();
// A fresh directory /tmp/<prefix>XXXXXX; aborts when none can be made.
std::string make_temp_dir(const char* prefix);
// Removes a directory with everything in it.
void remove_dir(const std::string& dir);
// The process's peak resident memory in KiB.
long peak_kb();

// The million-record table (bench_tables.h) written into a temporary
// directory and opened in a context of one configuration; closed and
// removed on destruction.
struct MillionTable {
  std::string dir;
  engine::DBCCODE code{};
  engine::DBDDATA* data = nullptr;

  MillionTable(const char* prefix, engine::Config config);
  // The same with the table BIG.DBF that `write` writes at the path given.
  MillionTable(const char* prefix, engine::Config config, const std::function<void(const std::string&)>& write);
  ~MillionTable();
  MillionTable(const MillionTable&) = delete;
  MillionTable& operator=(const MillionTable&) = delete;

  // dir + "/" + file
  std::string path(const char* file) const;
};

// Runs the registered benchmarks with the command line's options; the exit
// status for main.
int run_benchmarks(int argc, char** argv);

}  // namespace zephol::bench
