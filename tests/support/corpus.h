// The corpus of real tables written by other programs (ZEPHOL_CORPUS): one
// folder per table, its memo and index companions next to it, and what
// other readers read from it under readers/.
#pragma once

#include <string>
#include <vector>

namespace zephol::test {

struct CorpusTable {
  std::string id;     // the folder name
  std::string dir;    // the folder's path
  std::string table;  // path of the DBF
  std::string memo;   // path of its DBT or FPT; empty when none
  std::string index;  // path of its CDX; empty when none
};

// Whether the corpus is there.
bool corpusPresent();
// Every table of the corpus, in folder order.
std::vector<CorpusTable> corpusTables();
// The extension of `path` in upper case ("FPT"), empty when none.
std::string upperExtension(const std::string& path);

}  // namespace zephol::test
