#include "support/fault_run.h"

#include <cstdlib>

namespace zephol::test {

namespace {

const char* faultName(WriteFault fault) {
  switch (fault) {
    case WriteFault::kill: return "kill";
    case WriteFault::eio: return "eio";
    case WriteFault::enospc: return "enospc";
    case WriteFault::enospcOn: return "enospc-on";
  }
  return "kill";
}

}  // namespace

ToolRun runToolFaulted(const std::string& args, const TempDir& dir, WriteFault fault, long at) {
  // The sanitizers' runtimes come first in the preload list; the link
  // order check does not know that and is turned off.
  std::string env = "LD_PRELOAD=" + shellQuoted(ZEPHOL_FAULT_PRELOAD) +
                    " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"" +
                    " ZEPHOL_FAULT=" + faultName(fault) + " ZEPHOL_FAULT_AT=" + std::to_string(at) +
                    " ZEPHOL_FAULT_COUNT=" + shellQuoted(dir.path("fault-count.txt"));
  return runTool(args, dir, env);
}

CountedRun countToolWrites(const std::string& args, const TempDir& dir) {
  ToolRun run = runToolFaulted(args, dir, WriteFault::kill, 0);
  std::string path = dir.path("fault-count.txt");
  std::string count = fileExists(path) ? readFile(path) : "";
  return CountedRun{run, count.empty() ? 0 : std::atol(count.c_str())};
}

std::vector<long> sampleCalls(long calls, int n) {
  std::vector<long> at;
  if (calls <= 0 || n <= 0) return at;
  if (calls <= n) {
    for (long i = 1; i <= calls; ++i) at.push_back(i);
    return at;
  }
  for (int i = 0; i < n; ++i) {
    long call = 1 + (calls - 1) * i / (n - 1 > 0 ? n - 1 : 1);
    if (at.empty() || at.back() != call) at.push_back(call);
  }
  return at;
}

}  // namespace zephol::test
