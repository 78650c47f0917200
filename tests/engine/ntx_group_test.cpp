// Index group files: with auto_open on, opening a table opens the NTX files
// its group file lists as one index, whose tags are locked and maintained
// together; a missing or damaged group file is reported.
#include <gtest/gtest.h>

#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

bool openWithGroup(NtxTable& files) {
  files.code.auto_open = 1;
  return files.open("CUST.DBF");
}

TEST(NtxGroup, AutoOpenOpensTheListedFilesAsOneIndex) {
  HookRecorder hooks;
  NtxTable files;
  files.copy({"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX"});
  writeFile(files.dir.path("cust.cgp"), groupFile({"CUSTNAME.NTX", "custcity.ntx"}));
  ASSERT_TRUE(openWithGroup(files)) << (hooks.count() ? hooks.last().text : "");
  ASSERT_EQ(files.data->index_list.count, 1);
  DBIINDEX* index = dbDindex(files.data, "CUST.CGP");
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->tags.count, 2);
  DBTGTAG* name = dbDtag_next(files.data, nullptr);
  DBTGTAG* city = dbDtag_next(files.data, name);
  EXPECT_STREQ(name->name, "CUSTNAME");
  EXPECT_STREQ(city->name, "CUSTCITY");
  for (auto [tag, file] : {std::pair{name, "CUSTNAME.NTX"}, std::pair{city, "CUSTCITY.NTX"}}) {
    auto e = loadExpectedIndex(expectedPath(file));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(recnos(ntxWalk(tag)), expectedOrder(e->tags[0])) << file;
  }
  // Both tag files are locked together, and a record write keeps both.
  ASSERT_EQ(dbDlock_indexes(files.data), 0);
  EXPECT_TRUE(index->all_locked && name->locked && city->locked);
  ASSERT_EQ(dbDgo(files.data, 3), 0);
  std::memcpy(files.data->record + 1, "Aardvark            ZURICH         ", 35);
  ASSERT_EQ(dbDwrite(files.data, 3), 0);
  char key[] = "Aardvark";
  EXPECT_EQ(dbTgseek(name, key, 8), 0);
  EXPECT_EQ(dbTgrecno(name), 3);
  char city_key[] = "ZURICH         Aardvark";
  EXPECT_EQ(dbTgseek(city, city_key, 23), 0);
  EXPECT_EQ(dbTgrecno(city), 3);
  EXPECT_EQ(hooks.count(), 0u);
}

struct BadGroup {
  const char* name;
  std::string bytes;  // empty: no group file at all
  const char* text;
};

TEST(NtxGroup, MissingOrDamagedGroupFilesAreReported) {
  const BadGroup cases[] = {
      {"missing", "", "Set DBCCODE.auto_open to 'off'"},
      {"short_list", groupFile({"CUSTNAME.NTX"}).substr(0, 8), "Error reading group file in dbIopen()"},
      {"count_beyond", std::string("\x03\x00", 2) + groupFile({"CUSTNAME.NTX"}).substr(2), "Error reading group file in dbIopen()"},
      {"name_too_long", std::string("\x01\x00\xFF\x01", 4) + std::string(511, 'A'), "Error reading group file in dbIopen()"},
  };
  for (const BadGroup& c : cases) {
    HookRecorder hooks;
    NtxTable files;
    files.copy({"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX"});
    if (!c.bytes.empty()) writeFile(files.dir.path("CUST.CGP"), c.bytes);
    EXPECT_FALSE(openWithGroup(files)) << c.name;
    ASSERT_GE(hooks.count(), 1u) << c.name;
    EXPECT_NE(hooks.last().text.find(c.text), std::string::npos) << c.name << ": " << hooks.last().text;
  }
}

}  // namespace
