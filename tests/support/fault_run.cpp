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
    case WriteFault::eioRead: return "eio-read";
  }
  return "kill";
}

}  // namespace

namespace {

// The settings that preload the fault library. The sanitizers' runtimes come
// first in the preload list; the link order check does not know that and is
// turned off.
std::string faultEnv(const TempDir& dir, WriteFault fault, long at) {
  return "LD_PRELOAD=" + shellQuoted(ZEPHOL_FAULT_PRELOAD) +
         " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"" +
         " ZEPHOL_FAULT=" + faultName(fault) + " ZEPHOL_FAULT_AT=" + std::to_string(at) +
         " ZEPHOL_FAULT_COUNT=" + shellQuoted(dir.path("fault-count.txt"));
}

long countIn(const TempDir& dir) {
  std::string path = dir.path("fault-count.txt");
  std::string count = fileExists(path) ? readFile(path) : "";
  return count.empty() ? 0 : std::atol(count.c_str());
}

CountedRun counted(const std::string& args, const TempDir& dir, WriteFault mode) {
  ToolRun run = runToolFaulted(args, dir, mode, 0);
  return CountedRun{run, countIn(dir)};
}

}  // namespace

ToolRun runToolFaulted(const std::string& args, const TempDir& dir, WriteFault fault, long at) {
  return runTool(args, dir, faultEnv(dir, fault, at));
}

CountedRun countToolWrites(const std::string& args, const TempDir& dir) { return counted(args, dir, WriteFault::kill); }
CountedRun countToolReads(const std::string& args, const TempDir& dir) { return counted(args, dir, WriteFault::eioRead); }

ToolRun runFaulted(const std::string& program, const std::string& args, const TempDir& dir, WriteFault fault, long at,
                   const std::string& env) {
  std::string out = dir.path("out.txt"), err = dir.path("err.txt");
  std::string command = "cd " + shellQuoted(dir.dir()) + " && " + faultEnv(dir, fault, at) + " " + env + " " +
                        shellQuoted(program) + " " + args + " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
  int rc = std::system(command.c_str());
  return ToolRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(out), readFile(err)};
}

CountedRun countFaulted(const std::string& program, const std::string& args, const TempDir& dir,
                        const std::string& env) {
  ToolRun run = runFaulted(program, args, dir, WriteFault::kill, 0, env);
  return CountedRun{run, countIn(dir)};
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
