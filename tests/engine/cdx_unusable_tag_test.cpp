// A CDX tag whose key calls a function this engine lacks makes only itself
// unusable: the file opens, the tag is listed and walks and seeks as
// stored, the other tags work, and every write that needs its key is
// refused with -470 naming the function before anything is written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cdx_fixture.h"
#include "engine/expr/expr.h"
#include "support/expected.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

using engine::DBTGTAG;

constexpr const char* kStored = "Left( NAME, 5 )";
constexpr const char* kMissing = "Lefx( NAME, 5 )";  // same length: the header stays as it is

class CdxUnusableTag : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.copy({"FOXFUNCS.DBF", "FOXFUNCS.FPT"});
    std::string cdx = readFile(fixturePath("FOXFUNCS.CDX"));
    size_t at = cdx.find(kStored);
    ASSERT_NE(at, std::string::npos);
    cdx.replace(at, std::strlen(kMissing), kMissing);
    writeFile(files_.dir.path("FOXFUNCS.CDX"), cdx);
    std::strcpy(files_.code.date_format, "CCYY-MM-DD");  // as the file's DTOC tag was built
    ASSERT_TRUE(files_.open("FOXFUNCS.DBF"));
    index_ = files_.index("FOXFUNCS.CDX");
    ASSERT_NE(index_, nullptr) << (hooks_.count() ? hooks_.last().text : "");
    tag_ = FoxTable::tag(index_, "T01");
    ASSERT_NE(tag_, nullptr);
  }
  // The files as they are on disk.
  std::string bytes() {
    return readFile(files_.dir.path("FOXFUNCS.DBF")) + readFile(files_.dir.path("FOXFUNCS.FPT")) +
           readFile(files_.dir.path("FOXFUNCS.CDX"));
  }
  void expectRefused(int rc) {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(files_.code.error_code, engine::e_not_function);
    ASSERT_EQ(hooks_.count(), 1u);
    EXPECT_NE(hooks_.last().text.find("Unrecognized Function"), std::string::npos) << hooks_.last().text;
    EXPECT_NE(hooks_.last().text.find("LEFX"), std::string::npos) << hooks_.last().text;
    EXPECT_NE(hooks_.last().text.find(kMissing), std::string::npos) << hooks_.last().text;
    hooks_.clear();
    engine::dbUset_error(&files_.code, 0);
  }
  HookRecorder hooks_;
  FoxTable files_;
  engine::DBIINDEX* index_ = nullptr;
  DBTGTAG* tag_ = nullptr;
};

TEST_F(CdxUnusableTag, OpensAndReadsAsStoredBesideTheOtherTags) {
  EXPECT_EQ(hooks_.count(), 0u);
  EXPECT_STREQ(tag_->expr->source, kMissing);
  EXPECT_EQ(tag_->key_type, 'C');
  ExpectedTag expected = expectedTag("FOXFUNCS.CDX", "T01");
  std::vector<std::string> keys;
  std::vector<uint32_t> records = tagWalk(tag_, true, &keys);
  ASSERT_EQ(static_cast<long>(records.size()), expected.key_count);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(static_cast<long>(records[i]), expected.keys[i].recno);
    EXPECT_EQ(keys[i], expected.keys[i].key);
  }
  // A seek forms its key from the typed text.
  char key[16] = "Abbot";
  EXPECT_EQ(engine::dbTgseek(tag_, key, 5), 0);
  long first_abbot = 0;
  for (const ExpectedKey& k : expected.keys)
    if (k.key == "Abbot" && !first_abbot) first_abbot = k.recno;
  EXPECT_EQ(engine::dbTgrecno(tag_), first_abbot);
  // Every other tag keeps working.
  DBTGTAG* other = FoxTable::tag(index_, "T02");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(static_cast<long>(tagWalk(other, true).size()), expectedTag("FOXFUNCS.CDX", "T02").key_count);
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_F(CdxUnusableTag, WritesNeedingItsKeyAreRefusedBeforeAnythingIsWritten) {
  std::string before = bytes();
  ASSERT_EQ(engine::dbDgo(files_.data, 3), 0);
  engine::DBFFIELD* name = engine::dbDfield(files_.data, "NAME");
  engine::dbFassign_text(name, "Changed", 7);
  expectRefused(engine::dbDwrite(files_.data, 3));
  long appended = 0;
  expectRefused(engine::dbDappend(files_.data, &appended));
  expectRefused(engine::dbDindex_update(files_.data, 3, 1, 1));
  expectRefused(engine::dbTgadd_calc(tag_, 3));
  expectRefused(engine::dbIreindex(index_, nullptr));
  files_.data->record_changed = 0;
  EXPECT_EQ(bytes(), before);
}

// A file of two tags built here, the first one's expression then patched.
TEST(CdxUnusableTagTool, KeysListsItBesideTheOtherTag) {
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  HookRecorder hooks;
  FoxTable files;
  files.copy({"FOXFUNCS.DBF", "FOXFUNCS.FPT"});
  ASSERT_TRUE(files.open("FOXFUNCS.DBF"));
  engine::DBTGINFO first{"T01", kStored, nullptr, 0, 0};
  engine::DBTGINFO second{"T02", "Upper( CITY )", nullptr, 0, 0};
  DBTGTAG* tag = files.createTag("SMALL.CDX", first);
  ASSERT_NE(tag, nullptr);
  ASSERT_NE(engine::dbIadd_tag(tag->index, files.data, &second, nullptr), nullptr);
  files.close();
  std::string cdx = readFile(files.dir.path("SMALL.CDX"));
  size_t at = cdx.find(kStored);
  ASSERT_NE(at, std::string::npos);
  cdx.replace(at, std::strlen(kMissing), kMissing);
  writeFile(files.dir.path("SMALL.CDX"), cdx);

  ToolRun r = runTool("keys FOXFUNCS.DBF SMALL.CDX", files.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string("TAG: T01\nKEY: ") + kMissing), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TAG: T02\nKEY: Upper( CITY )"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("KEYCOUNT: 60"), std::string::npos) << r.out;
  EXPECT_EQ(hooks.count(), 0u);
}

}  // namespace
}  // namespace zephol::test
