// The engine's index checker on files as another program comes to them:
// the table and the index opened in a context of their own (an NTX file in
// the Clipper configuration, a CDX file in the FoxPro one), every tag checked.
#pragma once

#include <string>

namespace zephol::test {

struct IndexVerdict {
  int status;         // 0 every tag sound; 1 a problem; r_locked or -1 as the checker says
  std::string lines;  // the problem lines of every tag, then any engine report
};

IndexVerdict checkIndexFile(const std::string& table, const std::string& index);

}  // namespace zephol::test
