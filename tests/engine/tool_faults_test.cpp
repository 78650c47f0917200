// zephol-tool on files that are not as they should be: every error is one
// line on standard error, whatever verb met it; a header count larger than
// the file is reported and not believed; a date field that holds no date
// and values with quotes come out of dump --csv as the format says; a full
// disk during a memo write says so and leaves the memo file as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

void putLe32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

class ToolFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
    for (const char* f : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"})
      copyFixture(f, dir_);
    // Files that are no index at all, named as indexes.
    writeFile(dir_.path("BAD.NTX"), readFile(dir_.path("CUST.DBT")));
    writeFile(dir_.path("BAD.CDX"), readFile(dir_.path("FOXCUST.FPT")));
  }
  ToolRun run(const std::string& args) { return runTool(args, dir_); }
  std::string path(const char* name) { return shellQuoted(dir_.path(name)); }

  TempDir dir_;
};

struct FailingVerb {
  const char* args;   // with TABLE and INDEX placeholders filled below
  const char* error;  // in the one line
};

TEST_F(ToolFaults, EveryVerbPrintsAnEngineErrorOnOneLine) {
  const std::string cust = path("CUST.DBF"), fox = path("FOXCUST.DBF");
  const std::string bad_ntx = " --index " + path("BAD.NTX"), bad_cdx = " --index " + path("BAD.CDX");
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"set " + cust + " 1 NAME=x" + bad_ntx, "error -310: Not a Correct Index File"},
      {"append " + cust + " NAME=x" + bad_ntx, "error -310: Not a Correct Index File"},
      {"delete " + cust + " 2" + bad_ntx, "error -310: Not a Correct Index File"},
      {"set " + fox + " 1 NAME=x" + bad_cdx, "error -310: Not a Correct Index File"},
      {"recall " + fox + " 2" + bad_cdx, "error -310: Not a Correct Index File"},
      {"keys " + cust + " " + path("BAD.NTX"), "error -310: Not a Correct Index File"},
      {"keys " + fox + " " + path("BAD.CDX"), "error -310: Not a Correct Index File"},
  };
  for (const auto& [args, error] : cases) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 1) << args;
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << args << ":\n" << r.err;
    EXPECT_EQ(err[0].rfind("zephol-tool: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(error), std::string::npos) << err[0];
    EXPECT_EQ(err[0].find("ERROR"), std::string::npos) << "no message box caption: " << err[0];
    EXPECT_EQ(err[0].find("Error #"), std::string::npos) << err[0];
  }
  EXPECT_EQ(readFile(dir_.path("CUST.DBF")), readFile(fixturePath("CUST.DBF"))) << "nothing was written";
}

TEST_F(ToolFaults, AHeaderCountLargerThanTheFileIsReportedAndNotBelieved) {
  std::string table = dir_.path("CUST.DBF");
  std::string bytes = readFile(table);
  putLe32(&bytes, 4, 0x7FFFFFFFu);
  writeFile(table, bytes);
  ToolRun r = run("info " + path("CUST.DBF"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("records:          60\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the header claims 2147483647 records but the file holds 60\n"), std::string::npos) << r.out;
  r = run("check " + path("CUST.DBF") + " " + path("CUSTNAME.NTX"));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("the header claims 2147483647 records but the file holds 60\n"), std::string::npos) << r.out;
  // The append takes the number after the file's last record, and writes
  // the count right; the file grows by one record.
  r = run("append " + path("CUST.DBF") + " NAME=Next --index " + path("CUSTNAME.NTX"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "61\n");
  std::string after = readFile(table);
  EXPECT_EQ(after.size(), bytes.size() + 68);
  EXPECT_EQ(after.substr(4, 4), std::string("\x3D\0\0\0", 4));
  r = run("check " + path("CUST.DBF") + " " + path("CUSTNAME.NTX"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = run("info " + path("CUST.DBF"));
  EXPECT_EQ(r.out.find("claims"), std::string::npos) << r.out;
}

TEST_F(ToolFaults, DumpCsvWritesADateThatIsNoneAsStoredAndDoublesQuotes) {
  // Record 1's date field holds "     43 ": no date.
  std::string table = dir_.path("CUST.DBF");
  std::string bytes = readFile(table);
  const size_t due = 258 + 1 + 20 + 15 + 3 + 10;
  bytes.replace(due, 8, "     43 ");
  writeFile(table, bytes);
  ASSERT_EQ(run("set " + path("CUST.DBF") + " 2 " + shellQuoted("NAME=Say \"hi\", then") + " " +
                shellQuoted("CITY=\"Rome\""))
                .status,
            0);
  ToolRun r = run("dump --csv " + path("CUST.DBF"));
  ASSERT_EQ(r.status, 0) << r.err;
  // (Memo texts hold line breaks: the rows are found by their beginnings.)
  size_t first = r.out.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  std::string row1 = r.out.substr(first + 2, r.out.find("\r\n", first + 2) - first - 2);
  EXPECT_NE(row1.find(",43,"), std::string::npos) << row1;
  EXPECT_NE(r.out.find("\r\n\"Say \"\"hi\"\", then\",\"\"\"Rome\"\"\","), std::string::npos) << r.out;
}

// A memo that cannot be read fails its value alone: the CSV has every
// record, that value empty, and the dump ends with a failure that names
// the memo file.
TEST_F(ToolFaults, DumpCsvGoesOnPastADamagedMemo) {
  std::string table = dir_.path("CUST.DBF");
  std::string bytes = readFile(table);
  bytes.replace(258 + 68 - 10, 10, "   9999999");  // record 1's NOTES: a block far past the file
  writeFile(table, bytes);
  ToolRun r = run("dump --csv " + path("CUST.DBF"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("CUST.DBT"), std::string::npos) << r.err;
  ToolRun sound = run("dump --csv " + shellQuoted(fixturePath("CUST.DBF")));
  ASSERT_EQ(sound.status, 0) << sound.err;
  // Record 2 (White) and every record after it as in the sound table;
  // record 1's row ends in its empty memo.
  const size_t at = r.out.find("\r\nWhite,"), sound_at = sound.out.find("\r\nWhite,");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_NE(sound_at, std::string::npos) << sound.out;
  EXPECT_EQ(r.out.substr(at), sound.out.substr(sound_at));
  EXPECT_EQ(r.out[at - 1], ',') << r.out.substr(0, at);
}

// A tmpfs of 256 KB, filled up, when the test may mount one.
class FullDisk {
 public:
  explicit FullDisk(const std::string& dir) : dir_(dir) {
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~FullDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Takes the space that is left.
  void fill() {
    std::string block(4096, '\0');
    FILE* f = std::fopen((dir_ + "/fill").c_str(), "wb");
    if (!f) return;
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  void empty() { std::remove((dir_ + "/fill").c_str()); }

 private:
  std::string dir_;
  bool mounted_ = false;
};

TEST_F(ToolFaults, AFullDiskDuringAMemoWriteSaysSoAndLeavesTheMemoFile) {
  TempDir mount_point;
  FullDisk disk(mount_point.dir());
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  TempDir& d = mount_point;  // the tool's output goes to dir_, which has room
  for (const char* f : {"CUST.DBF", "CUST.DBT", "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"}) copyFixture(f, d);
  writeFile(dir_.path("memo.txt"), std::string(3000, 'm'));
  disk.fill();
  for (const char* table : {"CUST.DBF", "FOXCUST.DBF"}) {
    std::string memo = std::string(table).substr(0, std::string(table).size() - 3) + (table[0] == 'F' ? "FPT" : "DBT");
    std::string header = readFile(d.path(memo)).substr(0, 8);
    ToolRun r = run("set " + shellQuoted(d.path(table)) + " 1 NOTES=@" + path("memo.txt"));
    EXPECT_EQ(r.status, 1) << table;
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << table << ":\n" << r.err;
    EXPECT_NE(err[0].find("error -120"), std::string::npos) << err[0];
    EXPECT_NE(err[0].find("The disk is full"), std::string::npos) << err[0];
    EXPECT_EQ(err[0].find("Corrupt memo file"), std::string::npos) << err[0];
    EXPECT_EQ(readFile(d.path(memo)).substr(0, 8), header) << table << ": the next free block is as before";
  }
  // With room again the same writes succeed, and the memos read back.
  disk.empty();
  for (const char* table : {"CUST.DBF", "FOXCUST.DBF"}) {
    ToolRun r = run("set " + shellQuoted(d.path(table)) + " 1 NOTES=@" + path("memo.txt"));
    EXPECT_EQ(r.status, 0) << table << ": " << r.err;
    r = run("dump " + shellQuoted(d.path(table)));
    EXPECT_EQ(r.status, 0) << table << ": " << r.err;
    EXPECT_NE(r.out.find("\t3000\n"), std::string::npos) << table;
  }
}

}  // namespace
}  // namespace zephol::test
