// Running zephol-tool under the write-fault library (tests/fault): counting
// the calls by which a verb changes files, and killing it or failing one of
// them at a chosen call.
#pragma once

#include <string>
#include <vector>

#include "support/tool_run.h"

namespace zephol::test {

// eioRead counts reads instead of writes and fails the chosen one.
enum class WriteFault { kill, eio, enospc, enospcOn, eioRead };

// The calls that change files which `args` makes when nothing fails, and
// how it ends then.
struct CountedRun {
  ToolRun run;
  long calls;
};

// Runs the tool with `args` in `dir`, with the fault library preloaded;
// `at` = 0 only counts.
ToolRun runToolFaulted(const std::string& args, const TempDir& dir, WriteFault fault, long at);
CountedRun countToolWrites(const std::string& args, const TempDir& dir);
CountedRun countToolReads(const std::string& args, const TempDir& dir);

// The same for another program (a test binary running one of its tests in a
// process of its own), with the variable settings `env` (shell words).
ToolRun runFaulted(const std::string& program, const std::string& args, const TempDir& dir, WriteFault fault, long at,
                   const std::string& env);
CountedRun countFaulted(const std::string& program, const std::string& args, const TempDir& dir,
                        const std::string& env);

// The `n` call numbers to try out of `calls`: the first, the last and
// others spread evenly between them.
std::vector<long> sampleCalls(long calls, int n);

}  // namespace zephol::test
