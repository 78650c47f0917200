// CDX tags through the shared tag operations: the fixture files open with
// every tag, walk in the order the fixtures' writer reads them (forward and
// backward), and seeks land where that order says; damaged files are
// refused or reported, never read past.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/expr/expr.h"
#include "engine/expr_test_tables.h"
#include "support/expected.h"

using namespace zephol::engine;
using zephol::test::FoxTable;
using zephol::test::HookRecorder;

namespace {

struct Fixture {
  const char* table;
  const char* cdx;
  int sample;  // every n-th key is sought
};
constexpr Fixture kFixtures[] = {
    {"FOXCUST.DBF", "FOXCUST.CDX", 1}, {"FOXBIG.DBF", "FOXBIG.CDX", 211}, {"FOXNUMS.DBF", "FOXNUMS.CDX", 1}};

std::vector<uint32_t> expectedOrder(const zephol::test::ExpectedTag& t) {
  std::vector<uint32_t> r;
  for (const auto& k : t.keys) r.push_back(static_cast<uint32_t>(k.recno));
  return r;
}

class CdxFixtureTags : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    files.copy({GetParam().table, GetParam().cdx});
    if (std::string(GetParam().table) == "FOXCUST.DBF") files.copy({"FOXCUST.FPT"});
    ASSERT_TRUE(files.open(GetParam().table));
    index = files.index(GetParam().cdx);
    ASSERT_NE(index, nullptr);
    auto e = zephol::test::loadExpectedIndex(zephol::test::expectedPath(GetParam().cdx));
    ASSERT_TRUE(e.has_value());
    expected = *e;
  }
  HookRecorder hooks;
  FoxTable files;
  DBIINDEX* index = nullptr;
  zephol::test::ExpectedIndex expected;
};

TEST_P(CdxFixtureTags, EveryTagOpensWithItsHeader) {
  EXPECT_EQ(index->tags.count, static_cast<int>(expected.tags.size()));
  for (const auto& want : expected.tags) {
    DBTGTAG* tag = FoxTable::tag(index, want.name);
    ASSERT_NE(tag, nullptr) << want.name;
    EXPECT_EQ(tag->key_length, want.key_size) << want.name;
    EXPECT_EQ(tag->descending != 0, want.descend) << want.name;
    EXPECT_EQ(tag->unique != 0, want.unique) << want.name;
    EXPECT_EQ(tag->filter != nullptr, !want.for_expr.empty()) << want.name;
    char type = want.key_type == 'C' ? 'C' : want.key_type == 'N' ? static_cast<char>(kKeyNumber) : static_cast<char>(kKeyDate);
    EXPECT_EQ(tag->key_type, type) << want.name;
  }
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(CdxFixtureTags, WalksForwardAndBackwardInExpectedOrder) {
  for (const auto& want : expected.tags) {
    SCOPED_TRACE(want.name);
    DBTGTAG* tag = FoxTable::tag(index, want.name);
    ASSERT_NE(tag, nullptr);
    std::vector<std::string> keys;
    auto forward = zephol::test::tagWalk(tag, true, &keys);
    EXPECT_EQ(forward, expectedOrder(want));
    auto backward = zephol::test::tagWalk(tag, false);
    std::vector<uint32_t> reversed(backward.rbegin(), backward.rend());
    EXPECT_EQ(reversed, expectedOrder(want));
    ASSERT_EQ(keys.size(), want.keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
      ASSERT_TRUE(zephol::test::cdxKeyMatches(want.key_type, keys[i], want.keys[i].key)) << i;
    // Big skips stop at the ends and say how far they went.
    ASSERT_EQ(dbTgtop(tag), 0);
    long n = static_cast<long>(want.keys.size());
    EXPECT_EQ(dbTgskip(tag, n + 5), n - 1);
    EXPECT_EQ(dbTgrecno(tag), want.keys.back().recno);
    EXPECT_EQ(dbTgskip(tag, -(n + 5)), -(n - 1));
    EXPECT_EQ(dbTgrecno(tag), want.keys.front().recno);
  }
  EXPECT_EQ(hooks.count(), 0u);
}

// Where a seek must land, worked out from the expected order: the first key
// in walk order that is not before the search text over its length.
struct Landing {
  int result;
  long recno;
};

Landing expectedLanding(const zephol::test::ExpectedTag& t, const std::vector<std::string>& keys, const std::string& form) {
  size_t len = form.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    int c = std::memcmp(keys[i].data(), form.data(), len);
    if (t.descend ? c <= 0 : c >= 0) return {c == 0 ? 0 : 2, t.keys[i].recno};
  }
  return {2, -2};
}

// The key form of a search text, as the test reads the key types.
std::string keyForm(char type, const std::string& text) {
  if (type == 'C') return text;
  uint8_t b[8];
  double v = type == 'N' ? std::strtod(text.c_str(), nullptr) : static_cast<double>(dbAjulian(text.c_str()));
  dbEkey_sortable(v, b);
  return std::string(reinterpret_cast<char*>(b), 8);
}

TEST_P(CdxFixtureTags, SeeksLandWhereTheOrderSays) {
  for (const auto& want : expected.tags) {
    SCOPED_TRACE(want.name);
    DBTGTAG* tag = FoxTable::tag(index, want.name);
    ASSERT_NE(tag, nullptr);
    std::vector<std::string> keys;
    zephol::test::tagWalk(tag, true, &keys);
    std::vector<std::string> texts;
    for (size_t i = 0; i < want.keys.size(); i += static_cast<size_t>(GetParam().sample)) {
      const std::string& k = want.keys[i].key;
      texts.push_back(k);
      if (want.key_type == 'C') {
        texts.push_back(k.substr(0, 3));              // a prefix
        std::string between = k.substr(0, 4);
        between.back() = static_cast<char>(between.back() + 1);  // beyond every key with that prefix
        texts.push_back(between);
      } else if (want.key_type == 'N') {
        texts.push_back(std::to_string(std::strtod(k.c_str(), nullptr) + 0.001));
      } else if (k != "        ") {
        long j = dbAjulian(k.c_str()) + 1;
        char d[9];
        dbAassign(d, j);
        d[8] = '\0';
        texts.emplace_back(d);
      }
    }
    // Beyond both ends.
    texts.push_back(want.key_type == 'C' ? std::string("\xFF\xFF") : want.key_type == 'N' ? "1e300" : "99991231");
    texts.push_back(want.key_type == 'C' ? std::string("\x01") : want.key_type == 'N' ? "-1e300" : "00010101");
    for (const std::string& text : texts) {
      std::string form = keyForm(want.key_type, text);
      Landing land = expectedLanding(want, keys, form);
      std::vector<char> buf(text.begin(), text.end());
      buf.push_back('\0');
      int r = dbTgseek(tag, buf.data(), static_cast<int>(text.size()));
      ASSERT_EQ(r, land.result) << "'" << text << "'";
      ASSERT_EQ(dbTgrecno(tag), land.recno) << "'" << text << "'";
    }
  }
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CdxFixtureTags, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.cdx).substr(0, std::strlen(info.param.cdx) - 4); });

// A descending character tag with the keys A, B and C.
TEST(CdxTags, DescendingSeekLandsOnTheKeyOrTheNextInWalkOrder) {
  HookRecorder hooks;
  FoxTable files;
  files.copy({"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"});
  ASSERT_TRUE(files.open("FOXCUST.DBF"));
  DBIINDEX* index = files.index("FOXCUST.CDX");
  ASSERT_NE(index, nullptr);
  DBTGTAG* city = FoxTable::tag(index, "CITY");
  ASSERT_NE(city, nullptr);
  ASSERT_EQ(dbTgtop(city), 0);
  EXPECT_EQ(dbTgrecno(city), 46);  // "new york" comes first
  char london[] = "london";
  EXPECT_EQ(dbTgseek(city, london, 6), 0);
  EXPECT_EQ(dbTgrecno(city), 60);
  char lone[] = "lone";  // after london in walk order comes the next smaller key
  EXPECT_EQ(dbTgseek(city, lone, 4), 2);
  EXPECT_EQ(dbTgrecno(city), 60);
  EXPECT_EQ(dbTgskip(city, -1), -1);
  EXPECT_EQ(dbTgrecno(city), 46);
}

TEST(CdxTags, DescendingTagOfThreeKeys) {
  HookRecorder hooks;
  FoxTable t;
  zephol::test::writeDbf(t.dir.path("ABC.DBF"), {{"K", 'C', 2, 0}}, {"B", "C", "A"});
  ASSERT_TRUE(t.open("ABC.DBF"));
  DBTGTAG* tag = t.createTag("ABC.CDX", {"K", "K", "", 0, 1});
  ASSERT_NE(tag, nullptr);
  struct Case {
    const char* key;
    int result;
    long recno;
  } cases[] = {{"B", 0, 1}, {"BB", 2, 1}, {"C", 0, 2}, {"D", 2, 2}, {"A", 0, 3}, {"0", 2, -2}, {"\xFF\xFF", 2, 2}};
  for (const Case& c : cases) {
    char key[3] = {};
    std::strncpy(key, c.key, 2);
    EXPECT_EQ(dbTgseek(tag, key, static_cast<int>(std::strlen(c.key))), c.result) << c.key;
    EXPECT_EQ(dbTgrecno(tag), c.recno) << c.key;
  }
  EXPECT_EQ(dbTgtop(tag), 0);
  EXPECT_EQ(dbTgrecno(tag), 2) << "top is C";
  EXPECT_EQ(zephol::test::tagWalk(tag, true), (std::vector<uint32_t>{2, 1, 3}));
  // Past the last key, one step back is the last key.
  char zero[] = "0";
  EXPECT_EQ(dbTgseek(tag, zero, 1), 2);
  EXPECT_EQ(dbTgskip(tag, -1), -1);
  EXPECT_EQ(dbTgrecno(tag), 3);
}

}  // namespace
