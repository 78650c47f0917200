// Every key and FOR expression stored in the fixture indexes compiles
// against its table, and for every record gives the key the index holds:
// the NTX key bytes read from the file (Clipper configuration), and the
// CDX keys as the expected files show them (FoxPro configuration).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "expr_test_tables.h"
#include "support/expected.h"

namespace zephol::test {
namespace {

using engine::Config;
using engine::DBEEXPR;

// NTX: header page, then 1024-byte pages of (child, recno, key) entries
// listed through an offsets array (see the index format).
struct NtxKey {
  long recno;
  std::string key;
};

void ntxPage(const std::string& file, uint32_t pos, int key_length, int depth, std::vector<NtxKey>* out) {
  ASSERT_LT(depth, 16) << "NTX tree too deep";
  ASSERT_TRUE(pos % 512 == 0 && pos + 1024 <= file.size()) << "NTX page at " << pos;
  const char* page = file.data() + pos;
  int count = engine::dbBget16le(page);
  ASSERT_LT(2 + 2 * count, 1024);
  for (int i = 0; i <= count; ++i) {
    int at = engine::dbBget16le(page + 2 + 2 * i);
    ASSERT_LE(at + 8 + key_length, 1024);
    uint32_t child = engine::dbBget32le(page + at);
    if (child) ntxPage(file, child, key_length, depth + 1, out);
    if (i < count) out->push_back({static_cast<long>(engine::dbBget32le(page + at + 4)), std::string(page + at + 8, static_cast<size_t>(key_length))});
  }
}

std::vector<NtxKey> readNtxKeys(const std::string& path) {
  std::string file = readFile(path);
  std::vector<NtxKey> keys;
  if (file.size() < 1024) {
    ADD_FAILURE() << path << " is too short";
    return keys;
  }
  ntxPage(file, engine::dbBget32le(file.data() + 4), engine::dbBget16le(file.data() + 14), 0, &keys);
  return keys;
}

ExpectedIndex loadIndex(const std::string& file) {
  std::string error;
  auto index = loadExpectedIndex(expectedPath(file), &error);
  EXPECT_TRUE(index.has_value()) << file << ": " << error;
  return index ? *index : ExpectedIndex{};
}

// Records that a FOR condition admits.
std::set<long> admitted(ExprContext& ctx, engine::DBDDATA* data, const std::string& condition) {
  std::set<long> records;
  DBEEXPR* filter = ctx.parse(data, condition.c_str());
  EXPECT_NE(filter, nullptr) << condition;
  if (!filter) return records;
  for (long r = 1; r <= engine::dbDreccount(data); ++r) {
    EXPECT_EQ(engine::dbDgo(data, r), 0);
    int truth = engine::dbEtrue(filter);
    EXPECT_GE(truth, 0) << condition << " record " << r;
    if (truth == 1) records.insert(r);
  }
  return records;
}

class ExprFixtureKeysTest : public ::testing::Test {
 protected:
  HookRecorder hooks_;
  TempDir dir_;
};

struct NtxFixture {
  const char* table;
  const char* index;
};

TEST_F(ExprFixtureKeysTest, ClipperKeysAreTheBytesTheNtxFilesHold) {
  const NtxFixture fixtures[] = {
      {"CUST", "CUSTNAME"}, {"CUST", "CUSTCITY"}, {"CUST", "CUSTAMT"}, {"CUST", "CUSTDUE"},
      {"CUST", "CUSTDTN"},  {"CUST", "CUSTUCIT"}, {"CUST", "CUSTA30"}, {"CUST", "CUSTDAMT"},
      {"BIG", "BIGCODE"},   {"BIG", "BIGVAL"},   {"NUMS", "NUMSAMT"}, {"NUMS", "NUMSQTY"},
      {"NUMS", "NUMSFLD"},
  };
  copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  copyFixture("BIG.DBF", dir_);
  copyFixture("NUMS.DBF", dir_);
  ExprContext ctx(Config::clipper);
  std::map<std::string, engine::DBDDATA*> tables = {{"CUST", ctx.open(dir_.path("CUST.DBF"))},
                                                     {"BIG", ctx.open(dir_.path("BIG.DBF"))},
                                                     {"NUMS", ctx.open(dir_.path("NUMS.DBF"))}};
  for (const NtxFixture& f : fixtures) {
    SCOPED_TRACE(f.index);
    engine::DBDDATA* data = tables[f.table];
    ASSERT_NE(data, nullptr);
    ExpectedIndex expected = loadIndex(std::string(f.index) + ".NTX");
    ASSERT_EQ(expected.tags.size(), 1u);
    const ExpectedTag& tag = expected.tags[0];
    std::vector<NtxKey> keys = readNtxKeys(fixturePath(std::string(f.index) + ".NTX"));
    ASSERT_EQ(static_cast<long>(keys.size()), tag.key_count);

    DBEEXPR* key = ctx.parse(data, tag.key_expr.c_str());
    ASSERT_NE(key, nullptr) << tag.key_expr;
    std::set<long> indexed;
    for (const NtxKey& k : keys) {
      ASSERT_EQ(engine::dbDgo(data, k.recno), 0);
      char* result;
      int length = engine::dbEkey(key, &result);
      ASSERT_EQ(length, tag.key_size) << "record " << k.recno;
      EXPECT_EQ(std::string(result, static_cast<size_t>(length)), k.key) << "record " << k.recno;
      EXPECT_EQ(key->type, tag.key_type == 'N' ? 'c' : (tag.key_type == 'D' ? 'd' : 'C'));
      if (tag.key_type == 'N') {
        EXPECT_EQ(key->decimals, tag.key_decimals);
      }
      indexed.insert(k.recno);
    }
    // Every record has its key, unless a FOR condition or uniqueness keeps it out.
    if (!tag.for_expr.empty()) {
      EXPECT_EQ(indexed, admitted(ctx, data, tag.for_expr)) << tag.for_expr;
    } else if (!tag.unique) {
      EXPECT_EQ(static_cast<long>(indexed.size()), engine::dbDreccount(data));
    }
  }
  EXPECT_EQ(hooks_.count(), 0u);
}

// The key a CDX expected file shows, from the key dbEkey made.
std::string shownKey(const char* key, int length, int16_t type) {
  if (type == engine::kTypeChar) return std::string(key, static_cast<size_t>(length));
  double value = engine::dbEkey_unsortable(reinterpret_cast<const uint8_t*>(key));
  if (type == engine::kKeyDate) {
    char date[9] = {0};
    engine::dbAassign(date, static_cast<long>(value));
    return date;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown == "-0" ? "0" : shown;
}

TEST_F(ExprFixtureKeysTest, FoxProKeysAreWhatTheCdxFilesHold) {
  copyFixture("FOXCUST.DBF", dir_);
  copyFixture("FOXCUST.FPT", dir_);
  copyFixture("FOXBIG.DBF", dir_);
  copyFixture("FOXNUMS.DBF", dir_);
  ExprContext ctx(Config::foxpro);
  const std::pair<const char*, engine::DBDDATA*> files[] = {
      {"FOXCUST.CDX", ctx.open(dir_.path("FOXCUST.DBF"))},
      {"FOXBIG.CDX", ctx.open(dir_.path("FOXBIG.DBF"))},
      {"FOXNUMS.CDX", ctx.open(dir_.path("FOXNUMS.DBF"))},
  };
  int tags = 0;
  for (const auto& [file, data] : files) {
    ASSERT_NE(data, nullptr);
    for (const ExpectedTag& tag : loadIndex(file).tags) {
      SCOPED_TRACE(std::string(file) + " " + tag.name);
      ++tags;
      DBEEXPR* key = ctx.parse(data, tag.key_expr.c_str());
      ASSERT_NE(key, nullptr) << tag.key_expr;
      ASSERT_EQ(static_cast<long>(tag.keys.size()), tag.key_count);
      std::set<long> indexed;
      for (const ExpectedKey& k : tag.keys) {
        ASSERT_EQ(engine::dbDgo(data, k.recno), 0);
        char* result;
        int length = engine::dbEkey(key, &result);
        ASSERT_EQ(length, tag.key_size) << "record " << k.recno;
        EXPECT_EQ(key->type, tag.key_type == 'N' ? 'f' : (tag.key_type == 'D' ? 'x' : 'C'));
        EXPECT_EQ(shownKey(result, length, key->type), k.key) << "record " << k.recno;
        indexed.insert(k.recno);
      }
      if (!tag.for_expr.empty()) {
        EXPECT_EQ(indexed, admitted(ctx, data, tag.for_expr)) << tag.for_expr;
      } else if (!tag.unique) {
        EXPECT_EQ(static_cast<long>(indexed.size()), engine::dbDreccount(data));
      }
    }
  }
  EXPECT_EQ(tags, 14);
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_F(ExprFixtureKeysTest, CdxNumberKeysAreTheStoredBytes) {
  // Keys of the AMT tag as the file stores them (leaf entries that share no
  // leading bytes with the key before them).
  struct Stored {
    const char* expression;
    uint8_t bytes[8];
  };
  const Stored cases[] = {
      {"-999999.99", {0x3E, 0xD1, 0x7B, 0x80, 0x05, 0x1E, 0xB8, 0x51}},
      {"-0.01", {0x40, 0x7B, 0x85, 0x1E, 0xB8, 0x51, 0xEB, 0x84}},
      {"0", {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"0.01", {0xBF, 0x84, 0x7A, 0xE1, 0x47, 0xAE, 0x14, 0x7B}},
      {"12.5", {0xC0, 0x29, 0, 0, 0, 0, 0, 0}},
  };
  std::string cdx = readFile(fixturePath("FOXCUST.CDX"));
  copyFixture("FOXCUST.DBF", dir_);
  copyFixture("FOXCUST.FPT", dir_);
  ExprContext ctx(Config::foxpro);
  engine::DBDDATA* data = ctx.open(dir_.path("FOXCUST.DBF"));
  ASSERT_NE(data, nullptr);
  for (const Stored& c : cases) {
    Value v = evaluate(data, c.expression, true);
    ASSERT_EQ(v.length, 8);
    EXPECT_EQ(v.type, 'f');
    EXPECT_EQ(v.bytes, std::string(reinterpret_cast<const char*>(c.bytes), 8)) << c.expression;
    // The leading bytes up to the trailing pad bytes are in the file.
    std::string stored = v.bytes;
    while (!stored.empty() && stored.back() == '\0') stored.pop_back();
    EXPECT_NE(cdx.find(stored), std::string::npos) << c.expression;
  }
}

}  // namespace
}  // namespace zephol::test
