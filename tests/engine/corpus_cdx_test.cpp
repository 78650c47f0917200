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
// refused, so that the list shrinks as they are read. Every file reads now.
const std::set<std::string> kNotReadYet = {};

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

// Seeks in tags other programs wrote over nullable and logical fields: the
// value searched for is found after its key's null marker.
TEST(CorpusCdx, NullableAndLogicalTagsSeekTheirValues) {
  if (!corpusPresent()) GTEST_SKIP() << "no corpus at " << ZEPHOL_CORPUS;
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  struct Case {
    const char* id;
    const char* files;  // table and index, under the folder
    const char* key;
    const char* tag;
    const char* starts;  // the start of the tool's answer
  };
  const Case cases[] = {
      {"092", "employees", "Fu", "LASTNAME", "found\n2\t"},        // nullable C: a prefix
      {"094", "payments", "3", "PROJECTID", "found\n4\t"},         // nullable I
      {"094", "payments", "5", "PROJECTID", "not found\npast"},     // past the last key
      {"093", "foxref_ref", "F", "INACTIVE", "found\n1\t"},        // L
      {"093", "foxref_ref", ".T.", "CHECKED", "not found\npast"},   // nullable L, every key false
  };
  for (const Case& c : cases) {
    const std::string base = std::string(ZEPHOL_CORPUS) + "/" + c.id + "/" + c.files;
    ToolRun run = runTool("seek " + shellQuoted(base + ".dbf") + " " + shellQuoted(base + ".cdx") + " " +
                              shellQuoted(c.key) + " --tag " + c.tag, dir);
    EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << c.id << " " << c.tag << " " << c.key << ": " << run.out << run.err;
  }
}

// A null value keys as the null marker 0x00 with zero bytes after it, first
// in the tag: the check names a record whose field became null as missing
// from the tag until a rebuild, which keeps the tag's null marker.
TEST(CorpusCdx, ANullValueKeysFirstAsTheNullMarker) {
  if (!corpusPresent()) GTEST_SKIP() << "no corpus at " << ZEPHOL_CORPUS;
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  const std::string from = std::string(ZEPHOL_CORPUS) + "/094/payments.";
  std::string table = readFile(from + "dbf");
  writeFile(dir.path("payments.cdx"), readFile(from + "cdx"));
  // Record 3's PROJECTID (the second nullable field: bit 1 of _NullFlags,
  // record byte 147) becomes null.
  const size_t header_length = static_cast<uint8_t>(table[8]) | static_cast<uint8_t>(table[9]) << 8;
  const size_t record_length = static_cast<uint8_t>(table[10]) | static_cast<uint8_t>(table[11]) << 8;
  table[header_length + 2 * record_length + 147] |= 0x02;
  writeFile(dir.path("payments.dbf"), table);
  ToolRun check = runTool("check payments.dbf payments.cdx", dir);
  EXPECT_NE(check.status, 0);
  EXPECT_NE(check.out.find("record 3: key 'NULL' missing from the index"), std::string::npos) << check.out;
  ASSERT_EQ(runTool("reindex payments.dbf payments.cdx", dir).status, 0);
  check = runTool("check payments.dbf payments.cdx", dir);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ToolRun keys = runTool("keys payments.dbf payments.cdx --tag PROJECTID", dir);
  EXPECT_NE(keys.out.find("KEYSIZE: 5"), std::string::npos) << keys.out;
  EXPECT_NE(keys.out.find("KEYCOUNT: 5\n3\tNULL\n1\t2\n2\t2\n4\t3\n5\t4\n"), std::string::npos) << keys.out;
  // On disk: the key of record 3 is five zero bytes, stored as five
  // trailing bytes (a leaf entry of 3 bytes: 18 bits of record number, 3
  // of duplicates, 3 of trail), the tag still marked as nullable (0x62).
  const std::string index = readFile(dir.path("payments.cdx"));
  bool found = false;
  for (size_t header = 1024; header + 1024 <= index.size(); header += 512) {
    if (index.compare(header + 512, 10, std::string("projectid", 10)) != 0) continue;  // the text and its NUL
    found = true;
    EXPECT_EQ(static_cast<uint8_t>(index[header + 14]), 0x62);
    const size_t root = static_cast<uint8_t>(index[header]) | static_cast<uint8_t>(index[header + 1]) << 8;
    const uint32_t entry = static_cast<uint8_t>(index[root + 24]) | static_cast<uint8_t>(index[root + 25]) << 8 |
                           static_cast<uint32_t>(static_cast<uint8_t>(index[root + 26])) << 16;
    EXPECT_EQ(entry & 0x3FFFF, 3u);            // record 3 first
    EXPECT_EQ(entry >> 21, 5u);                // its whole key trailing
    EXPECT_EQ(index[root + 22], 3);            // the trail bits the leaf gives
  }
  EXPECT_TRUE(found);
}

// A write that makes an indexed nullable field null, and one that gives it a
// value again, move its key: the old key is the one of the record as it was.
TEST(CorpusCdx, AWriteMovesTheKeyOfANullableFieldBothWays) {
  if (!corpusPresent()) GTEST_SKIP() << "no corpus at " << ZEPHOL_CORPUS;
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  const std::string from = std::string(ZEPHOL_CORPUS) + "/094/payments.";
  writeFile(dir.path("payments.dbf"), readFile(from + "dbf"));
  writeFile(dir.path("payments.cdx"), readFile(from + "cdx"));
  const char* steps[][2] = {{"PROJECTID=.NULL.", "KEYCOUNT: 5\n3\tNULL\n"}, {"PROJECTID=9", "\n3\t9\n"}};
  for (const auto& step : steps) {
    ToolRun set = runTool(std::string("set payments.dbf 3 ") + step[0], dir);
    ASSERT_EQ(set.status, 0) << step[0] << ": " << set.err;
    ToolRun check = runTool("check payments.dbf payments.cdx", dir);
    EXPECT_EQ(check.status, 0) << step[0] << ": " << check.out << check.err;
    ToolRun keys = runTool("keys payments.dbf payments.cdx --tag PROJECTID", dir);
    EXPECT_NE(keys.out.find(step[1]), std::string::npos) << step[0] << ": " << keys.out;
  }
}

}  // namespace
}  // namespace zephol::test
