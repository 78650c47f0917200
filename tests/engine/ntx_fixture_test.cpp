// NTX files written by another program: every one this system maintains
// opens, walks in the order that program reads it (forward and backward),
// and seeks land where that order says; the forms it cannot maintain are
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/core/field.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

struct Fixture {
  const char* table;
  const char* ntx;
  int sample;  // every n-th key is sought
};
constexpr Fixture kFixtures[] = {
    {"CUST.DBF", "CUSTNAME.NTX", 1}, {"CUST.DBF", "CUSTCITY.NTX", 1}, {"CUST.DBF", "CUSTAMT.NTX", 1},
    {"CUST.DBF", "CUSTDUE.NTX", 1},  {"CUST.DBF", "CUSTDTN.NTX", 1},  {"CUST.DBF", "CUSTUCIT.NTX", 1},
    {"BIG.DBF", "BIGCODE.NTX", 97},  {"BIG.DBF", "BIGVAL.NTX", 97},
    {"NUMS.DBF", "NUMSAMT.NTX", 1},  {"NUMS.DBF", "NUMSQTY.NTX", 1},  {"NUMS.DBF", "NUMSFLD.NTX", 1},
};

class NtxFixture : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    files.copy({GetParam().table, GetParam().ntx});
    if (std::string(GetParam().table) == "CUST.DBF") files.copy({"CUST.DBT"});
    ASSERT_TRUE(files.open(GetParam().table));
    tag = files.ntx(GetParam().ntx);
    ASSERT_NE(tag, nullptr);
    auto e = loadExpectedIndex(expectedPath(GetParam().ntx));
    ASSERT_TRUE(e.has_value());
    expected = e->tags.at(0);
  }

  // Seeks `text` and checks the result against the walk: the first key not
  // below the search key over its length.
  void seekLandsInOrder(const std::string& text, const std::vector<NtxEntry>& walk) {
    int len = tag->key_type == 'C' ? static_cast<int>(text.size()) : tag->key_length;
    std::vector<char> buf(static_cast<size_t>(std::max<int>(len, static_cast<int>(text.size()))) + 1, '\0');
    std::memcpy(buf.data(), text.data(), text.size());
    int rc = dbTgseek(tag, buf.data(), len);
    // The buffer now holds the key form that was sought.
    std::string form(buf.data(), static_cast<size_t>(len));
    size_t i = 0;
    while (i < walk.size() && std::memcmp(walk[i].key.data(), form.data(), form.size()) < 0) ++i;
    bool found = i < walk.size() && std::memcmp(walk[i].key.data(), form.data(), form.size()) == 0;
    EXPECT_EQ(rc, found ? 0 : 2) << "seek '" << text << "'";
    EXPECT_EQ(dbTgrecno(tag), i < walk.size() ? walk[i].recno : -2) << "seek '" << text << "'";
  }

  HookRecorder hooks;
  NtxTable files;
  DBTGTAG* tag = nullptr;
  ExpectedTag expected;
};

TEST_P(NtxFixture, HeaderAsTheFileSays) {
  EXPECT_EQ(tag->key_length, expected.key_size);
  EXPECT_EQ(tag->unique != 0, expected.unique);
  char want = expected.key_type == 'N' ? 'c' : expected.key_type == 'D' ? 'd' : 'C';
  EXPECT_EQ(tag->key_type, want);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(NtxFixture, WalksInTheFixtureOrder) {
  std::vector<NtxEntry> forward = ntxWalk(tag, true);
  ASSERT_EQ(recnos(forward), expectedOrder(expected));
  for (size_t i = 0; i < forward.size(); ++i)
    EXPECT_TRUE(ntxKeyMatches(expected.key_type, forward[i].key, expected.keys[i].key))
        << i << ": '" << forward[i].key << "' vs '" << expected.keys[i].key << "'";
  std::vector<NtxEntry> backward = ntxWalk(tag, false);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(NtxFixture, SkipStopsAtBothEnds) {
  ASSERT_EQ(dbTgbottom(tag), 0);
  long last = dbTgrecno(tag);
  EXPECT_EQ(dbTgskip(tag, -1), -1);
  EXPECT_EQ(dbTgskip(tag, 5), 1);  // from the second-last key
  EXPECT_EQ(dbTgrecno(tag), last);
  ASSERT_EQ(dbTgtop(tag), 0);
  EXPECT_EQ(dbTgskip(tag, -3), 0);
  EXPECT_EQ(dbTgrecno(tag), expected.keys.front().recno);
  long n = static_cast<long>(expected.keys.size());
  EXPECT_EQ(dbTgskip(tag, n + 10), n - 1);
  EXPECT_EQ(dbTgrecno(tag), last);
  EXPECT_EQ(dbTgskip(tag, -(n + 10)), -(n - 1));
  EXPECT_EQ(dbTgrecno(tag), expected.keys.front().recno);
}

TEST_P(NtxFixture, SeeksLandWhereTheOrderSays) {
  std::vector<NtxEntry> walk = ntxWalk(tag, true);
  ASSERT_EQ(walk.size(), expected.keys.size());
  const auto& keys = expected.keys;
  for (size_t i = 0; i < keys.size(); i += static_cast<size_t>(GetParam().sample)) {
    std::string text = keys[i].key;
    seekLandsInOrder(text, walk);  // exact key
    switch (expected.key_type) {
      case 'C': {
        std::string trimmed = text.substr(0, text.find_last_not_of(' ') + 1);
        seekLandsInOrder(trimmed.substr(0, 3), walk);  // a prefix
        if (trimmed.size() < text.size()) seekLandsInOrder(trimmed + "!", walk);  // between this key and the next
        break;
      }
      case 'N':
        if (i + 1 < keys.size()) {
          double mid = (std::strtod(text.c_str(), nullptr) + std::strtod(keys[i + 1].key.c_str(), nullptr)) / 2;
          seekLandsInOrder(std::to_string(mid), walk);
        }
        break;
      case 'D':
        if (text != "        ") {
          char next[9] = {};
          dbAassign(next, dbAjulian(text.c_str()) + 1);
          seekLandsInOrder(next, walk);
        }
        break;
    }
  }
  // Past the last key.
  seekLandsInOrder(expected.key_type == 'C' ? "\xff\xff" : expected.key_type == 'D' ? "99991231" : "999999.999", walk);
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, NtxFixture, ::testing::ValuesIn(kFixtures), [](const auto& info) {
  std::string n = info.param.ntx;
  return n.substr(0, n.find('.'));
});

// A numeric search text becomes key text of the key's width and decimals.
TEST(NtxSeek, NumericTextBecomesKeyText) {
  HookRecorder hooks;
  NtxTable files;
  files.copy({"CUST.DBF", "CUST.DBT", "CUSTAMT.NTX"});
  ASSERT_TRUE(files.open("CUST.DBF"));
  DBTGTAG* tag = files.ntx("CUSTAMT.NTX");
  ASSERT_NE(tag, nullptr);
  struct Case {
    const char* text;
    const char* form;
  } cases[] = {{"5", "0000005.00"}, {"-9817.71", ",,,#$+%.%+"}, {"  12.5", "0000012.50"}};
  for (const Case& c : cases) {
    char buf[11] = {};
    std::strncpy(buf, c.text, 10);
    dbTgseek(tag, buf, 10);
    EXPECT_EQ(std::string(buf, 10), c.form) << c.text;
  }
}

// Without decimals too, a number is sought as the key text of the key's width.
TEST(NtxSeek, NumbersWithoutDecimals) {
  HookRecorder hooks;
  NtxTable files;
  files.copy({"CUST.DBF", "CUST.DBT"});
  ASSERT_TRUE(files.open("CUST.DBF"));
  DBTGTAG* tag = files.create("AGE.NTX", "AGE");
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(tag->key_length, 3);
  std::vector<NtxEntry> walk = ntxWalk(tag);
  ASSERT_FALSE(walk.empty());
  char key[4] = {};
  std::string last = walk.back().key;
  std::snprintf(key, sizeof key, "%d", std::atoi(last.c_str()));
  EXPECT_EQ(dbTgseek(tag, key, 3), 0);
  EXPECT_EQ(std::string(key, 3), last);
  EXPECT_EQ(dbTgrecno(tag), [&] {
    for (const NtxEntry& e : walk)
      if (e.key == last) return e.recno;
    return -1L;
  }());
}

// Forms this system cannot maintain are refused on open.
TEST(NtxRefused, ForConditionAndDescendingIndexes) {
  for (const char* name : {"CUSTA30.NTX", "CUSTDAMT.NTX"}) {
    HookRecorder hooks;
    NtxTable files;
    files.copy({"CUST.DBF", "CUST.DBT", name});
    ASSERT_TRUE(files.open("CUST.DBF"));
    EXPECT_EQ(files.ntx(name), nullptr) << name;
    EXPECT_EQ(files.code.error_code, e_index) << name;
    ASSERT_EQ(hooks.count(), 1u) << name;
    EXPECT_NE(hooks.last().text.find("Not a Correct Index File"), std::string::npos);
    EXPECT_EQ(files.data->index_list.count, 0);
  }
}

}  // namespace
