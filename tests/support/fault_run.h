// Running zephol-tool under the write-fault library (tests/fault): counting
// the calls by which a verb changes files, and killing it or failing one of
// them at a chosen call.
#pragma once

#include <string>
#include <vector>

#include "support/tool_run.h"

namespace zephol::test {

enum class WriteFault { kill, eio, enospc, enospcOn };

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

// The `n` call numbers to try out of `calls`: the first, the last and
// others spread evenly between them.
std::vector<long> sampleCalls(long calls, int n);

}  // namespace zephol::test
