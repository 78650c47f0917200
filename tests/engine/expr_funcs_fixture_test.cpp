// Key expressions with functions, against the indexes another xBase
// program built on them: FUNCS with one NTX file per expression, FOXFUNCS
// with a CDX tag per expression. For each one, the fixture index walks as
// that program walked it; a fresh build over the same table and expression
// walks the same, key for key; and an edit of records through the engine
// leaves the fixture index as a fresh build over the edited table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdx_fixture.h"
#include "ntx_fixture.h"

namespace zephol::test {
namespace {

using engine::DBTGTAG;

// The date picture those indexes were built with (DTOC keys are 10 wide).
constexpr const char* kFixtureDatePicture = "CCYY-MM-DD";

std::vector<std::string> ntxFiles() {
  std::vector<std::string> files;
  for (int n = 1; n <= 43; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "FN%02d.NTX", n);
    if (fileExists(fixturePath(name))) files.push_back(name);
  }
  return files;
}

std::vector<std::string> cdxTags() {
  std::vector<std::string> tags;
  auto index = loadExpectedIndex(expectedPath("FOXFUNCS.CDX"));
  if (index)
    for (const ExpectedTag& t : index->tags) tags.push_back(t.name);
  return tags;
}

// Two records changed through the engine: record 1 in every field a key
// reads, record 2 marked deleted.
void editRecords(engine::DBDDATA* data) {
  struct Edit {
    const char* field;
    const char* text;
  };
  const Edit edits[] = {{"NAME", " zed Oakley"}, {"CITY", "Oslo"},    {"AGE", " 45"},
                        {"AMOUNT", "  -3125.75"}, {"DUE", "19991231"}, {"PAID", "T"}};
  ASSERT_EQ(engine::dbDgo(data, 1), 0);
  for (const Edit& e : edits) {
    engine::DBFFIELD* f = engine::dbDfield(data, e.field);
    ASSERT_NE(f, nullptr) << e.field;
    engine::dbFassign_text(f, e.text, static_cast<unsigned>(std::strlen(e.text)));
  }
  ASSERT_EQ(engine::dbDwrite(data, 1), 0);
  ASSERT_EQ(engine::dbDgo(data, 2), 0);
  data->record[0] = '*';
  data->record_changed = 1;
  ASSERT_EQ(engine::dbDwrite(data, 2), 0);
  ASSERT_EQ(engine::dbDunlock_indexes(data), 0);
}

// A character key as the expected walks show it: control bytes as \xNN.
std::string shown(const std::string& key) {
  std::string out;
  for (char c : key) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20) {
      out += c;
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", b);
    out += escape;
  }
  return out;
}

// The walk of a tag against that program's walk: the record order, and
// each key as it shows it.
template <typename Walk, typename Matches>
void expectWalk(const Walk& walk, const ExpectedTag& expected, Matches matches, const char* what) {
  ASSERT_EQ(static_cast<long>(walk.size()), expected.key_count) << what;
  for (size_t i = 0; i < walk.size(); ++i) {
    EXPECT_EQ(static_cast<long>(walk[i].recno), expected.keys[i].recno) << what << " key " << i;
    const std::string key = expected.key_type == 'C' ? shown(walk[i].key) : walk[i].key;
    EXPECT_TRUE(matches(expected.key_type, key, expected.keys[i].key))
        << what << " key " << i << ": [" << walk[i].key << "] shown as [" << expected.keys[i].key << "]";
  }
}

class NtxFunctionKeys : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    files_.copy({"FUNCS.DBF", "FUNCS.DBT", GetParam().c_str()});
    std::strcpy(files_.code.date_format, kFixtureDatePicture);
    ASSERT_TRUE(files_.open("FUNCS.DBF"));
    expected_ = expectedTag(GetParam(), GetParam().substr(0, 4));
  }
  HookRecorder hooks_;
  NtxTable files_;
  ExpectedTag expected_;
};

TEST_P(NtxFunctionKeys, FixtureAndFreshBuildWalkAsTheOtherProgram) {
  DBTGTAG* stored = files_.ntx(GetParam());
  ASSERT_NE(stored, nullptr);
  std::vector<NtxEntry> stored_walk = ntxWalk(stored);
  expectWalk(stored_walk, expected_, ntxKeyMatches, "fixture");

  DBTGTAG* fresh = files_.create("FRESH.NTX", expected_.key_expr.c_str());
  ASSERT_NE(fresh, nullptr) << expected_.key_expr;
  EXPECT_EQ(fresh->key_length, expected_.key_size);
  EXPECT_EQ(fresh->key_decimals, expected_.key_decimals);
  std::vector<NtxEntry> fresh_walk = ntxWalk(fresh);
  expectWalk(fresh_walk, expected_, ntxKeyMatches, "fresh build");
  EXPECT_EQ(fresh_walk, stored_walk);  // the very key bytes
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_P(NtxFunctionKeys, EditsKeepTheFixtureIndexAsAFreshBuild) {
  DBTGTAG* stored = files_.ntx(GetParam());
  ASSERT_NE(stored, nullptr);
  editRecords(files_.data);
  DBTGTAG* fresh = files_.create("FRESH.NTX", expected_.key_expr.c_str());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(ntxRunsByRecno(ntxWalk(stored)), ntxRunsByRecno(ntxWalk(fresh)));
  EXPECT_EQ(hooks_.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, NtxFunctionKeys, ::testing::ValuesIn(ntxFiles()),
                         [](const auto& info) { return info.param.substr(0, 4); });

// A CDX walk as (record, key bytes).
std::vector<NtxEntry> cdxWalkOf(DBTGTAG* tag) {
  std::vector<std::string> keys;
  std::vector<uint32_t> records = tagWalk(tag, true, &keys);
  std::vector<NtxEntry> walk;
  for (size_t i = 0; i < records.size(); ++i) walk.push_back({static_cast<long>(records[i]), keys[i]});
  return walk;
}

class CdxFunctionKeys : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    files_.copy({"FOXFUNCS.DBF", "FOXFUNCS.FPT", "FOXFUNCS.CDX"});
    std::strcpy(files_.code.date_format, kFixtureDatePicture);
    ASSERT_TRUE(files_.open("FOXFUNCS.DBF"));
    index_ = files_.index("FOXFUNCS.CDX");
    ASSERT_NE(index_, nullptr);
    stored_ = FoxTable::tag(index_, GetParam());
    ASSERT_NE(stored_, nullptr);
    expected_ = expectedTag("FOXFUNCS.CDX", GetParam());
  }
  DBTGTAG* freshTag() {
    engine::DBTGINFO info{GetParam().c_str(), expected_.key_expr.c_str(), nullptr, 0, 0};
    return files_.createTag("FRESH.CDX", info);
  }
  HookRecorder hooks_;
  FoxTable files_;
  engine::DBIINDEX* index_ = nullptr;
  DBTGTAG* stored_ = nullptr;
  ExpectedTag expected_;
};

TEST_P(CdxFunctionKeys, FixtureAndFreshBuildWalkAsTheOtherProgram) {
  std::vector<NtxEntry> stored_walk = cdxWalkOf(stored_);
  expectWalk(stored_walk, expected_, cdxKeyMatches, "fixture");
  DBTGTAG* fresh = freshTag();
  ASSERT_NE(fresh, nullptr) << expected_.key_expr;
  EXPECT_EQ(fresh->key_length, expected_.key_size);
  std::vector<NtxEntry> fresh_walk = cdxWalkOf(fresh);
  expectWalk(fresh_walk, expected_, cdxKeyMatches, "fresh build");
  EXPECT_EQ(fresh_walk, stored_walk);
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_P(CdxFunctionKeys, EditsKeepTheFixtureTagAsAFreshBuild) {
  editRecords(files_.data);
  DBTGTAG* fresh = freshTag();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(ntxRunsByRecno(cdxWalkOf(stored_)), ntxRunsByRecno(cdxWalkOf(fresh)));
  EXPECT_EQ(hooks_.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tags, CdxFunctionKeys, ::testing::ValuesIn(cdxTags()),
                         [](const auto& info) { return info.param; });

// A key whose width depends on the data is as wide as on a blank record;
// one that a blank record leaves empty (ALLTRIM(NAME), refused by the
// program that wrote the fixtures too) cannot be built, and says why.
TEST(FunctionKeyWidth, IsTheWidthOfABlankRecord) {
  HookRecorder hooks;
  NtxTable ntx;
  ntx.copy({"FUNCS.DBF", "FUNCS.DBT"});
  ASSERT_TRUE(ntx.open("FUNCS.DBF"));
  DBTGTAG* trimmed = ntx.create("LTRIM.NTX", "LTrim( CITY ) + NAME");
  ASSERT_NE(trimmed, nullptr);
  EXPECT_EQ(trimmed->key_length, 20);
  // Record 2, Rome and White: LTRIM keeps the trailing blanks, the key is cut.
  char sought[32] = "Rome           White";  // the seek rewrites its key
  ASSERT_EQ(engine::dbTgseek(trimmed, sought, 20), 0);
  EXPECT_EQ(engine::dbTgrecno(trimmed), 2);
  EXPECT_EQ(std::string(engine::dbTgkey(trimmed), 20), "Rome           White");
  EXPECT_EQ(hooks.count(), 0u);

  FoxTable cdx;
  cdx.copy({"FOXFUNCS.DBF", "FOXFUNCS.FPT"});
  ASSERT_TRUE(cdx.open("FOXFUNCS.DBF"));
  engine::DBTGINFO all{"ALL", "AllTrim( NAME )", nullptr, 0, 0};
  struct Refusal {
    engine::DBCCODE* code;
    bool built;
  };
  const Refusal refusals[] = {
      {&ntx.code, ntx.create("ALL.NTX", "AllTrim( NAME )") != nullptr},
      {&cdx.code, engine::dbIcreate(cdx.data, cdx.dir.path("ALL.CDX").c_str(), &all, nullptr) != nullptr},
  };
  ASSERT_EQ(hooks.count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(refusals[i].built);
    EXPECT_EQ(refusals[i].code->error_code, engine::e_info);
    EXPECT_NE(hooks.boxes()[i].text.find("Key expression gives an empty key"), std::string::npos) << hooks.boxes()[i].text;
  }
}

}  // namespace
}  // namespace zephol::test
