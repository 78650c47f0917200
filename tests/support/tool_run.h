// Running zephol-tool as a user does, for the tool's tests. Its path comes
// from the ZEPHOL_TOOL environment variable.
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

// `s` as one shell word.
inline std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The tool's path, or empty when ZEPHOL_TOOL is not set.
inline std::string toolPath() {
  const char* tool = std::getenv("ZEPHOL_TOOL");
  return tool ? tool : "";
}

// Runs the tool with `args` (shell words) in `dir`, with the variable
// settings `env` (shell words) before it; output goes through files in `dir`.
inline ToolRun runTool(const std::string& args, const TempDir& dir, const std::string& env = "") {
  std::string out = dir.path("out.txt"), err = dir.path("err.txt");
  std::string command = "cd " + shellQuoted(dir.dir()) + " && " + env + (env.empty() ? "" : " ") +
                        shellQuoted(toolPath()) + " " + args + " >" +
                        shellQuoted(out) + " 2>" + shellQuoted(err);
  int rc = std::system(command.c_str());
  return ToolRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(out), readFile(err)};
}

}  // namespace zephol::test
