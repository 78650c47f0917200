// Every production CDX of the corpus whose table opens: the file opens and
// every tag is walked, each key equal to the key computed from its record,
// in order, every record once (the tool's check), and an integer tag seeks
// its values.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "support/corpus.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

// Files this engine does not read yet, with the reason: each must still be
// refused, so that the list shrinks as they are read.
const std::set<std::string> kNotReadYet = {
    "093",  // a tag over a nullable logical field (keys carry a null byte first)
};

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CorpusCdx, EveryTagWalksInOrderWithEveryRecordsKeyOnce) {
  if (!corpusPresent()) GTEST_SKIP() << "no corpus at " << ZEPHOL_CORPUS;
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  int files = 0, table_not_open = 0, checked = 0;
  for (const CorpusTable& t : corpusTables()) {
    if (t.index.empty()) continue;
    ++files;
    ToolRun info = runTool("info " + shellQuoted(t.table), dir);
    if (info.status != 0) {
      // Tables whose header is not read yet: their indexes are checked once they open.
      ++table_not_open;
      std::printf("%s: table not opened\n", t.id.c_str());
      continue;
    }
    ToolRun check = runTool("--config foxpro check " + shellQuoted(t.table) + " " + shellQuoted(t.index), dir);
    if (kNotReadYet.count(t.id)) {
      EXPECT_NE(check.status, 0) << t.id << " now reads: take it off the list";
      continue;
    }
    EXPECT_EQ(check.status, 0) << t.id << ": " << check.out << check.err;
    EXPECT_GT(countOf(check.out, "every record's key once"), 0) << t.id << ": " << check.out;
    EXPECT_EQ(countOf(check.out, "\n"), countOf(check.out, "every record's key once")) << t.id << ": " << check.out;
    if (check.status == 0) ++checked;
  }
  std::printf("CDX files: %d; %d checked, %d with tables not opened, %zu not read yet\n", files, checked,
              table_not_open, kNotReadYet.size());
  EXPECT_GT(checked, 0);
}

// A tag over an I field seeks a number: found on its record, and a number
// between two keys lands on the next greater one.
TEST(CorpusCdx, AnIntegerTagSeeksItsValues) {
  if (!corpusPresent()) GTEST_SKIP() << "no corpus at " << ZEPHOL_CORPUS;
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  const std::string table = std::string(ZEPHOL_CORPUS) + "/017/types.dbf";
  const std::string index = std::string(ZEPHOL_CORPUS) + "/017/types.CDX";
  ToolRun found = runTool("seek " + shellQuoted(table) + " " + shellQuoted(index) + " 2 --tag TYPE_ID", dir);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out.rfind("found\n2\t", 0), 0u) << found.out;
  ToolRun negative = runTool("seek " + shellQuoted(table) + " " + shellQuoted(index) + " -5 --tag TYPE_ID", dir);
  EXPECT_EQ(negative.out.rfind("not found\n1\t", 0), 0u) << negative.out;
}

}  // namespace
}  // namespace zephol::test
