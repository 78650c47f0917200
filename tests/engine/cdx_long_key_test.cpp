// A CDX tag over a character key longer than a tag may hold (240 bytes):
// the other programs that build such tags cut the key to 240, so a tag's
// header holds key length 240 and its keys are the first 240 bytes of the
// expression's value. Such a tag is built that way, opens, is read and
// sought through, and keeps its keys cut when records change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/expr_test_tables.h"

namespace zephol::test {
namespace {

using namespace zephol::engine;

constexpr int kTextLength = 300;  // the field: longer than a key may be
constexpr int kKeyLength = 240;   // what the key is cut to

// Record texts that differ before byte 240 and only after it (those have
// equal keys, kept in record order).
std::string text(char head, char tail) {
  std::string t(static_cast<size_t>(kTextLength), head);
  t.replace(250, 10, std::string(10, tail));
  return t;
}

class CdxLongKey : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = {text('M', 'a'), text('C', 'z'), text('M', 'b'), text('A', 'q'), text('C', 'a')};
    writeDbf(t_.dir.path("LONG.DBF"), {{"TEXT", 'C', kTextLength, 0}, {"N", 'N', 3, 0}}, records_);
    ASSERT_TRUE(t_.open("LONG.DBF"));
    DBTGINFO info{"TEXT", "TEXT", nullptr, 0, 0};
    ASSERT_NE(t_.createTag("LONG.CDX", info), nullptr) << (hooks_.count() ? hooks_.last().text : "");
  }

  // The keys as the file holds them, read from its bytes: (key, record).
  std::vector<std::pair<std::string, uint32_t>> fileKeys() {
    std::string bytes = readFile(t_.dir.path("LONG.CDX"));
    std::vector<CdxTagView> tags;
    EXPECT_TRUE(cdxTags(bytes, &tags));
    EXPECT_EQ(tags.size(), 1u);
    if (tags.empty()) return {};
    EXPECT_EQ(tags[0].head.key_length, kKeyLength) << "the header's key length";
    EXPECT_EQ(tags[0].expr, "TEXT");
    CdxWalk w;
    EXPECT_TRUE(cdxWalk(bytes, tags[0].head, ' ', true, &w));
    std::vector<std::pair<std::string, uint32_t>> out;
    for (size_t i = 0; i < w.keys.size(); ++i) out.emplace_back(w.keys[i], w.recnos[i]);
    return out;
  }

  // What the keys must be: each record's first 240 bytes, in key order and
  // record order among equal keys.
  std::vector<std::pair<std::string, uint32_t>> wantedKeys() {
    std::vector<std::pair<std::string, uint32_t>> want;
    for (size_t i = 0; i < records_.size(); ++i)
      want.emplace_back(records_[i].substr(0, kKeyLength), static_cast<uint32_t>(i + 1));
    std::sort(want.begin(), want.end());
    return want;
  }

  HookRecorder hooks_;
  FoxTable t_;
  std::vector<std::string> records_;
};

TEST_F(CdxLongKey, ABuildCutsTheKeyTo240Bytes) {
  EXPECT_EQ(fileKeys(), wantedKeys());
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_F(CdxLongKey, TheTagOpensAndIsReadAndSoughtThroughTheCutKey) {
  t_.close();
  ASSERT_TRUE(t_.open("LONG.DBF"));
  DBIINDEX* index = t_.index("LONG.CDX");
  ASSERT_NE(index, nullptr) << (hooks_.count() ? hooks_.last().text : "");
  DBTGTAG* tag = FoxTable::tag(index, "TEXT");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->key_length, kKeyLength);
  std::vector<uint32_t> order;
  for (const auto& k : wantedKeys()) order.push_back(k.second);
  std::vector<std::string> keys;
  EXPECT_EQ(tagWalk(tag, true, &keys), order);
  for (const std::string& k : keys) EXPECT_EQ(k.size(), static_cast<size_t>(kKeyLength));
  // A search text as long as the field is sought by its first 240 bytes:
  // record 3 differs from record 1 only after them.
  std::string sought = records_[2];
  EXPECT_EQ(dbTgseek(tag, sought.data(), kTextLength), 0);
  EXPECT_EQ(dbTgrecno(tag), 1);
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_F(CdxLongKey, ChangedAndAppendedRecordsKeepTheirKeysCut) {
  // Record 2 takes a new text, and a record is appended: the tag is
  // maintained with the keys cut as the build cut them.
  records_[1] = text('B', 'x');
  ASSERT_EQ(dbDgo(t_.data, 2), 0);
  std::memcpy(t_.data->record + 1, records_[1].data(), kTextLength);
  t_.data->record_changed = 1;
  ASSERT_EQ(dbDwrite(t_.data, 2), 0);
  records_.push_back(text('M', 'c'));
  std::memset(t_.data->record, ' ', t_.data->record_length);
  std::memcpy(t_.data->record + 1, records_.back().data(), kTextLength);
  long recno = 0;
  ASSERT_EQ(dbDappend(t_.data, &recno), 0);
  EXPECT_EQ(recno, 6);
  ASSERT_EQ(dbDflush(t_.data), 0);
  ASSERT_EQ(dbDunlock_indexes(t_.data), 0);
  EXPECT_EQ(fileKeys(), wantedKeys());
  EXPECT_EQ(hooks_.count(), 0u);
}

}  // namespace
}  // namespace zephol::test
