// Seeks as the other program made them on NUMS and FOXNUMS (expected
// SEEKS.txt): through dbTgseek in both configurations and through
// `zephol-tool seek`, each lands on the record, key and key number that
// program reports, and says found or not found as it does. Among them:
// numbers beyond every key, a CDX number found exactly (421.85), blank
// numeric fields sought as 0, and a text longer than the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/ntx_fixture.h"
#include "support/expected.h"
#include "support/tool_run.h"

using namespace zephol::engine;

namespace zephol::test {
namespace {

std::vector<ExpectedSeek> seekCases() {
  std::string error;
  auto seeks = loadExpectedSeeks(expectedPath("SEEKS"), &error);
  EXPECT_TRUE(seeks.has_value()) << error;
  return seeks ? *seeks : std::vector<ExpectedSeek>{};
}

// The key a tag stopped on against the key SEEKS.txt shows.
bool shownKeyMatches(const DBTGTAG* tag, const std::string& key, const std::string& shown) {
  switch (tag->key_type) {
    case 'C':
      return key == shown;
    case 'c':
      return ntxNumber(key) == std::strtod(shown.c_str(), nullptr);
    default:
      return cdxKeyDouble(key) == std::strtod(shown.c_str(), nullptr);
  }
}

// Checks one seek on its tag: the result, the record, the key number and
// the key.
void expectSeek(DBTGTAG* tag, const ExpectedSeek& s, const std::vector<long>& walk) {
  std::vector<char> buf(s.text.begin(), s.text.end());
  buf.push_back('\0');
  int rc = dbTgseek(tag, buf.data(), static_cast<int>(s.text.size()));
  EXPECT_EQ(rc, s.found ? 0 : 2);
  long recno = dbTgrecno(tag);
  if (s.eof) {
    EXPECT_EQ(recno, -2) << "past the last key";
    EXPECT_EQ(s.keyno, 0);
    return;
  }
  EXPECT_EQ(recno, s.recno);
  auto at = std::find(walk.begin(), walk.end(), recno);
  EXPECT_EQ(at - walk.begin() + 1, s.keyno) << "key number";
  ASSERT_NE(dbTgkey(tag), nullptr);
  std::string key(dbTgkey(tag), static_cast<size_t>(tag->key_length));
  EXPECT_TRUE(shownKeyMatches(tag, key, s.key)) << "key '" << s.key << "'";
}

TEST(SeekCases, NtxSeeksLandWhereTheOtherProgramLands) {
  HookRecorder hooks;
  NtxTable files;
  files.copy({"NUMS.DBF", "NUMSAMT.NTX", "NUMSQTY.NTX", "NUMSFLD.NTX"});
  ASSERT_TRUE(files.open("NUMS.DBF"));
  int cases = 0;
  for (const ExpectedSeek& s : seekCases()) {
    if (!s.tag.empty()) continue;
    SCOPED_TRACE(s.file + " '" + s.text + "'");
    DBTGTAG* tag = files.ntx(s.file);
    ASSERT_NE(tag, nullptr);
    expectSeek(tag, s, recnos(ntxWalk(tag)));
    ASSERT_EQ(dbIclose(tag->index), 0);
    ++cases;
  }
  EXPECT_EQ(cases, 20);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(SeekCases, CdxSeeksLandWhereTheOtherProgramLands) {
  HookRecorder hooks;
  FoxTable files;
  DBIINDEX* index = files.openWithIndex("FOXNUMS.DBF", "FOXNUMS.CDX");
  ASSERT_NE(index, nullptr);
  int cases = 0;
  for (const ExpectedSeek& s : seekCases()) {
    if (s.tag.empty()) continue;
    SCOPED_TRACE(s.tag + " '" + s.text + "'");
    DBTGTAG* tag = FoxTable::tag(index, s.tag);
    ASSERT_NE(tag, nullptr);
    // The walk of a descending tag runs from its greatest key.
    expectSeek(tag, s, recnos(ntxWalk(tag)));
    ++cases;
  }
  EXPECT_EQ(cases, 32);
  EXPECT_EQ(hooks.count(), 0u);
}

// A date is sought from its CCYYMMDD key text, or from the date picture
// (MM/DD/YY) with the two-digit year placed as the application places it.
TEST(SeekCases, DatesSeekTheirDayInEitherForm) {
  HookRecorder hooks;
  hooks.setLocalTime(LocalTime{2026, 12, 25, 12, 0, 0});
  struct Case {
    const char* text;
    int result;
    long recno;
  } cases[] = {
      {"20240326", 0, 1}, {"03/26/24", 0, 1}, {"08/13/99", 0, 2}, {"19990813", 0, 2},
      {"  /  /  ", 0, 9}, {"", 0, 9},  // the blank dates come first
      {"03/27/24", 2, 41}, {"20240327", 2, 41},  // on the next date
  };
  NtxTable ntx;
  ntx.copy({"CUST.DBF", "CUST.DBT", "CUSTDUE.NTX"});
  ASSERT_TRUE(ntx.open("CUST.DBF"));
  FoxTable fox;
  fox.copy({"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"});
  ASSERT_TRUE(fox.open("FOXCUST.DBF"));
  DBIINDEX* cdx = fox.index("FOXCUST.CDX");
  ASSERT_NE(cdx, nullptr);
  for (DBTGTAG* tag : {ntx.ntx("CUSTDUE.NTX"), FoxTable::tag(cdx, "DUE")}) {
    ASSERT_NE(tag, nullptr);
    SCOPED_TRACE(tag->name);
    for (const Case& c : cases) {
      std::string text = c.text;
      std::vector<char> buf(text.begin(), text.end());
      buf.push_back('\0');
      EXPECT_EQ(dbTgseek(tag, buf.data(), static_cast<int>(text.size())), c.result) << "'" << text << "'";
      EXPECT_EQ(dbTgrecno(tag), c.recno) << "'" << text << "'";
    }
  }
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(SeekCases, ToolSeeksPrintWhereTheOtherProgramLands) {
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  for (const char* f : {"NUMS.DBF", "NUMSAMT.NTX", "NUMSQTY.NTX", "NUMSFLD.NTX", "FOXNUMS.DBF", "FOXNUMS.CDX"})
    copyFixture(f, dir);
  for (const ExpectedSeek& s : seekCases()) {
    SCOPED_TRACE(s.file + " " + s.tag + " '" + s.text + "'");
    std::string table = s.tag.empty() ? "NUMS.DBF" : "FOXNUMS.DBF";
    std::string tag = s.tag.empty() ? "" : " --tag " + s.tag;
    // "--" lets a text that begins with '-' through as the key.
    ToolRun r = runTool("seek " + table + " " + s.file + tag + " -- " + shellQuoted(s.text), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string where = s.eof ? "past the last key\n" : std::to_string(s.recno) + "\t" + s.key + "\n";
    EXPECT_EQ(r.out, std::string(s.found ? "found\n" : "not found\n") + where);
  }
}

}  // namespace
}  // namespace zephol::test
