// Running zephol-tool from a test: its path comes from ZEPHOL_TOOL.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace zephol::test {

struct ToolRun {
  int status;       // exit status, -1 when the tool did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool with `args` (already quoted for the shell); its output is
// kept in files of `dir`.
inline ToolRun runTool(const std::string& tool, const std::string& args, const TempDir& dir) {
  std::string out = dir.path("out.txt"), err = dir.path("err.txt");
  std::string command = shellQuoted(tool) + " " + args + " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
  int rc = std::system(command.c_str());
  return ToolRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(out), readFile(err)};
}

}  // namespace zephol::test
