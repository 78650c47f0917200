// Every tag of the corpus's CDX files that another program built (over I,
// Y, T, D and C fields): built again here by zephol-tool index from the
// same expression, FOR condition and order, on a copy of the table, it
// holds the same keys for the same records in the same order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value after "NAME: " on a header line of `keys`, or empty.
std::string headerValue(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines)
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  return "";
}

// The key lines (record number, tab, key) after the header.
std::vector<std::string> keyLines(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  bool in_keys = false;
  for (const std::string& line : lines) {
    if (in_keys) keys.push_back(line);
    if (line.rfind("KEYCOUNT: ", 0) == 0) in_keys = true;
  }
  return keys;
}

TEST(CorpusCdxRebuild, EveryTagBuiltAgainHoldsTheSameKeys) {
  if (!corpusPresent()) GTEST_SKIP() << "no corpus at " << ZEPHOL_CORPUS;
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  int compared = 0;
  for (const CorpusTable& t : corpusTables()) {
    if (t.index.empty()) continue;
    TempDir dir;
    const std::string table = dir.path("T.DBF");
    writeFile(table, readFile(t.table));
    if (!t.memo.empty()) writeFile(dir.path("T.FPT"), readFile(t.memo));
    ToolRun check = runTool("--config foxpro check " + shellQuoted(table) + " " + shellQuoted(t.index), dir);
    // Files this engine does not read yet are the corpus CDX test's list.
    if (check.status != 0) continue;
    for (const std::string& line : linesOf(check.out)) {
      const std::string tag = line.substr(0, line.find(':'));
      // The primary tags (option 0x04) over nullable fields of 092 and 094
      // hold no null marker, as no primary key may be null; `index` makes
      // ordinary tags, which do.
      if (tag == "PRIMARYKEY" && (t.id == "092" || t.id == "094")) continue;
      ToolRun theirs = runTool("--config foxpro keys " + shellQuoted(table) + " " + shellQuoted(t.index) + " --tag " + tag, dir);
      ASSERT_EQ(theirs.status, 0) << t.id << " " << tag << ": " << theirs.err;
      const std::vector<std::string> header = linesOf(theirs.out);
      std::string args = "--config foxpro index " + shellQuoted(table) + " NEW.CDX " +
                         shellQuoted(headerValue(header, "KEY")) + " --tag " + tag;
      if (!headerValue(header, "FOR").empty()) args += " --for " + shellQuoted(headerValue(header, "FOR"));
      if (headerValue(header, "UNIQUE").rfind("T", 0) == 0) args += " --unique";
      if (headerValue(header, "UNIQUE").find("DESCEND: T") != std::string::npos) args += " --descending";
      ToolRun built = runTool(args, dir);
      ASSERT_EQ(built.status, 0) << t.id << " " << tag << ": " << built.err;
      ToolRun ours = runTool("--config foxpro keys " + shellQuoted(table) + " NEW.CDX --tag " + tag, dir);
      ASSERT_EQ(ours.status, 0) << ours.err;
      const std::vector<std::string> our_header = linesOf(ours.out);
      EXPECT_EQ(headerValue(our_header, "KEYTYPE"), headerValue(header, "KEYTYPE")) << t.id << " " << tag;
      EXPECT_EQ(keyLines(our_header), keyLines(header)) << t.id << " " << tag;
      ++compared;
    }
  }
  EXPECT_GE(compared, 15) << "tags compared";
}

}  // namespace
}  // namespace zephol::test
