// zephol-tool on CDX files: keys, seek, check and reindex of a tag chosen
// with --tag, and index creating a file or adding a tag to it. The tool's
// path comes from ZEPHOL_TOOL.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/expected.h"
#include "support/test_support.h"

namespace zephol::test {
namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

std::string shq(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CdxTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tool = std::getenv("ZEPHOL_TOOL");
    if (!tool || !*tool) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
    tool_ = tool;
    for (const char* f : {"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX", "FOXBIG.DBF", "FOXBIG.CDX", "FOXNUMS.DBF", "FOXNUMS.CDX"})
      copyFixture(f, dir_);
  }
  ToolRun run(const std::string& args) {
    std::string out = dir_.path("out.txt"), err = dir_.path("err.txt");
    int rc = std::system((shq(tool_) + " " + args + " >" + shq(out) + " 2>" + shq(err)).c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(out), readFile(err)};
  }
  std::string at(const char* name) { return shq(dir_.path(name)); }
  // The block of one tag of an expected file.
  std::string expectedBlock(const std::string& text, const std::string& tag) {
    size_t from = text.find("TAG: " + tag + "\n");
    size_t to = text.find("TAG: ", from + 1);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  std::string tool_;
  TempDir dir_;
};

TEST_F(CdxTool, KeysPrintEveryTagAsTheFixturesWriterReadsIt) {
  for (const char* name : {"FOXCUST", "FOXBIG", "FOXNUMS"}) {
    ToolRun r = run("keys " + at((std::string(name) + ".DBF").c_str()) + " " + at((std::string(name) + ".CDX").c_str()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, readFile(expectedPath(std::string(name) + ".CDX"))) << name;
    // The other program's files pass the check, every tag.
    ToolRun c = run("check " + at((std::string(name) + ".DBF").c_str()) + " " + at((std::string(name) + ".CDX").c_str()));
    EXPECT_EQ(c.status, 0) << name << c.out << c.err;
  }
  ToolRun one = run("keys " + at("FOXCUST.DBF") + " " + at("FOXCUST.CDX") + " --tag city");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, expectedBlock(readFile(expectedPath("FOXCUST.CDX")), "CITY"));
}

TEST_F(CdxTool, SeekShowsWhereTheKeyLands) {
  struct Case {
    const char* tag;
    const char* key;
    const char* out;
  } cases[] = {
      {"NAME", "Smi", "found\n30\tSmith               \n"},
      {"NAME", "Zz", "not found\n8\tabbott              \n"},
      {"AMT", "12.5", "found\n8\t12.5\n"},
      {"DUE", "20150729", "found\n33\t20150729\n"},
      {"CITY", "london", "found\n60\tlondon         \n"},
      {"CODE", "ZZZZZZZZZZ", "not found\npast the last key\n"},
  };
  for (const Case& c : cases) {
    std::string table = std::string(c.tag) == "CODE" ? "FOXBIG" : "FOXCUST";
    ToolRun r = run("seek " + at((table + ".DBF").c_str()) + " " + at((table + ".CDX").c_str()) + " " + shq(c.key) + " --tag " + c.tag);
    ASSERT_EQ(r.status, 0) << c.key << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.tag << " " << c.key;
  }
  ToolRun r = run("seek " + at("FOXCUST.DBF") + " " + at("FOXCUST.CDX") + " Smi");
  EXPECT_NE(r.status, 0) << "a file of several tags needs --tag";
  EXPECT_NE(r.err.find("--tag"), std::string::npos);
}

TEST_F(CdxTool, IndexCreatesAFileAndAddsTagsThatCheckAndWalkLikeTheFixture) {
  std::string expected = readFile(expectedPath("FOXCUST.CDX"));
  struct Add {
    const char* tag;
    std::string args;
  } adds[] = {
      {"NAME", "NAME"},
      {"CITY", "CITY --descending"},
      {"AMT", "AMOUNT"},
      {"DTN", shq("DToS( DUE ) + NAME")},
      {"AGE30", "NAME --for " + shq("AGE > 30")},
      {"UCITY", shq("Upper( CITY )") + " --unique"},
  };
  for (const Add& a : adds) {
    ToolRun r = run("index " + at("FOXCUST.DBF") + " " + at("NEW.CDX") + " " + a.args + " --tag " + a.tag);
    ASSERT_EQ(r.status, 0) << a.tag << ": " << r.err;
  }
  ToolRun check = run("check " + at("FOXCUST.DBF") + " " + at("NEW.CDX"));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  for (const Add& a : adds) {
    ToolRun r = run("keys " + at("FOXCUST.DBF") + " " + at("NEW.CDX") + " --tag " + a.tag);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expectedBlock(expected, a.tag)) << a.tag;
  }
  ToolRun again = run("index " + at("FOXCUST.DBF") + " " + at("NEW.CDX") + " CITY --tag NAME");
  EXPECT_NE(again.status, 0) << "a tag name is used once";
  ToolRun untagged = run("index " + at("FOXCUST.DBF") + " " + at("OTHER.CDX") + " NAME");
  EXPECT_EQ(untagged.status, 2);
}

// A tag over a logical field keys each record by one byte, F or T, as other
// programs write such tags: false records first, then true ones, each as
// its field says.
TEST_F(CdxTool, ALogicalTagKeysByTheLettersTAndF) {
  ASSERT_EQ(run("index " + at("FOXCUST.DBF") + " " + at("NEW.CDX") + " PAID --tag PAID").status, 0);
  ToolRun check = run("check " + at("FOXCUST.DBF") + " " + at("NEW.CDX"));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ToolRun keys = run("keys " + at("FOXCUST.DBF") + " " + at("NEW.CDX"));
  ASSERT_EQ(keys.status, 0) << keys.err;
  EXPECT_NE(keys.out.find("KEYTYPE: L  KEYSIZE: 1"), std::string::npos) << keys.out;
  ToolRun dump = run("dump " + at("FOXCUST.DBF"));
  int trues = 0, records = 0;
  for (const std::string& line : split(dump.out, '\n')) {
    if (line.empty()) continue;
    ++records;
    trues += line.find("\tT\t") != std::string::npos || line.find("\tY\t") != std::string::npos;
  }
  const size_t first_true = keys.out.find("\tT\n");
  ASSERT_NE(first_true, std::string::npos) << keys.out;
  EXPECT_EQ(keys.out.find("\tF\n", first_true), std::string::npos) << "F keys after T ones";
  int keyed_true = 0, keyed = 0;
  for (const std::string& line : split(keys.out, '\n')) {
    keyed_true += line.size() > 2 && line.compare(line.size() - 2, 2, "\tT") == 0;
    keyed += line.size() > 2 && (line.compare(line.size() - 2, 2, "\tT") == 0 || line.compare(line.size() - 2, 2, "\tF") == 0);
  }
  EXPECT_EQ(keyed, records);
  EXPECT_EQ(keyed_true, trues);
  ToolRun seek = run("seek " + at("FOXCUST.DBF") + " " + at("NEW.CDX") + " .T.");
  EXPECT_EQ(seek.out.rfind("found\n", 0), 0u) << seek.out;
}

TEST_F(CdxTool, ReindexAndCheckNameWhatIsWrong) {
  ToolRun r = run("reindex " + at("FOXBIG.DBF") + " " + at("FOXBIG.CDX"));
  ASSERT_EQ(r.status, 0) << r.err;
  ToolRun keys = run("keys " + at("FOXBIG.DBF") + " " + at("FOXBIG.CDX") + " --tag VAL");
  EXPECT_EQ(keys.out, expectedBlock(readFile(expectedPath("FOXBIG.CDX")), "VAL"));
  // A record changed behind the index's back.
  std::string dbf = readFile(dir_.path("FOXBIG.DBF"));
  size_t at_code = 194 + 1 + 7;  // record 1: deletion flag, ID(7), then CODE
  dbf.replace(at_code, 10, "ZZZZZZZZZZ");
  writeFile(dir_.path("FOXBIG.DBF"), dbf);
  ToolRun c = run("check " + at("FOXBIG.DBF") + " " + at("FOXBIG.CDX") + " --tag CODE");
  EXPECT_NE(c.status, 0);
  EXPECT_NE(c.out.find("record 1"), std::string::npos) << c.out;
}

}  // namespace
}  // namespace zephol::test
