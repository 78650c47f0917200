// One context keeps an NTX and a CDX index on one table, whichever
// configuration it has: each index is opened in the format its file has,
// keyed and locked by that format, and both are maintained by every write
// (append, write, reindex, pack, zap). The table locks by the scheme its own
// files and its open indexes ask for, at the places each scheme has always
// used.
#include <fcntl.h>
#include <unistd.h>

#include "engine/core/lock_place.h"
#include "engine/index/index_check.h"
#include "engine/index/pack.h"
#include "engine/index/repair.h"
#include "ntx_fixture.h"

namespace zephol::test {
namespace {

using engine::Config;
using engine::DBDDATA;
using engine::DBIINDEX;
using engine::DBTGTAG;

constexpr long kClipperHeader = 1000000000L;
constexpr long kFoxTaggedHeader = 0x7FFFFFFEL;
constexpr long kFoxPlainHeader = 0x40000000L;

// Every tag of every open index of the table checks sound against it.
void expectSound(DBDDATA* data, long keys) {
  int tags = 0;
  for (DBTGTAG* tag = engine::dbDtag_next(data, nullptr); tag; tag = engine::dbDtag_next(data, tag), ++tags) {
    engine::DBTGCHECK check{};
    EXPECT_EQ(engine::dbTgcheck(tag, &check), 0) << tag->name << ": " << (check.shown ? check.lines[0].text : "");
    EXPECT_EQ(check.keys, keys) << tag->name;
  }
  EXPECT_EQ(tags, 3);
}

// A CDX beside NUMS with tags over AMT and NAME, made in the table's context.
DBIINDEX* createCdx(DBDDATA* data, const std::string& path) {
  engine::DBTGINFO tags[2] = {};
  tags[0].name = "AMT";
  tags[0].expression = "AMT";
  tags[1].name = "NAME";
  tags[1].expression = "NAME";
  return engine::dbIcreate_cdx_tags(data, path.c_str(), tags, nullptr, 2, nullptr);
}

// Fills the record buffer with a record of NUMS (NAME C10, AMT N8.2, QTY N5).
void setRecord(DBDDATA* data, const char* name, const char* amt, const char* qty) {
  std::string record = std::string(" ") + name + amt + qty;
  ASSERT_EQ(record.size(), data->record_length);
  std::memcpy(data->record, record.data(), record.size());
  data->record_changed = 1;
}

// Seeks `key` in `tag` and says whether record `recno` is there.
bool seeks(DBTGTAG* tag, std::string key, long recno) {
  return engine::dbTgseek(tag, key.data(), static_cast<int>(key.size())) == 0 && engine::dbTgrecno(tag) == recno;
}

class MixedIndexes : public ::testing::TestWithParam<Config> {};

TEST_P(MixedIndexes, OneContextMaintainsAnNtxAndACdxThroughEveryWrite) {
  FixtureTable t(GetParam());
  t.copy({"NUMS.DBF", "NUMSAMT.NTX"});
  ASSERT_TRUE(t.open("NUMS.DBF"));
  const std::string cdx_path = t.dir.path("NUMSX.CDX");
  ASSERT_NE(createCdx(t.data, cdx_path), nullptr);
  // Both are opened from their files, in their own formats.
  engine::dbDclose_indexes(t.data);
  DBIINDEX* ntx = engine::dbIopen(t.data, t.dir.path("NUMSAMT.NTX").c_str(), -1);
  DBIINDEX* cdx = engine::dbIopen(t.data, cdx_path.c_str(), ::open(cdx_path.c_str(), O_RDWR));
  ASSERT_NE(ntx, nullptr);
  ASSERT_NE(cdx, nullptr);
  EXPECT_STREQ(ntx->format->name, "NTX");
  EXPECT_STREQ(cdx->format->name, "CDX");
  DBTGTAG* ntx_amt = engine::dbIfirst_tag(ntx);
  DBTGTAG* cdx_amt = engine::dbIfirst_tag(cdx);
  ASSERT_STREQ(cdx_amt->name, "AMT");
  // The same expression keys in each format's form: numeric text, a sortable double.
  EXPECT_EQ(ntx_amt->key_type, 'c');
  EXPECT_EQ(cdx_amt->key_type, 'f');
  // An NTX on a table whose files say nothing locks as Clipper programs do.
  EXPECT_EQ(t.data->locks.header, kClipperHeader);
  expectSound(t.data, 40);

  setRecord(t.data, "ZED       ", "  123.45", "    7");
  long recno = 0;
  ASSERT_EQ(engine::dbDappend(t.data, &recno), 0);
  EXPECT_EQ(recno, 41);
  ASSERT_EQ(engine::dbDgo(t.data, 3), 0);
  std::memcpy(t.data->record + 11, "  999.99", 8);
  t.data->record_changed = 1;
  ASSERT_EQ(engine::dbDwrite(t.data, 3), 0);
  ASSERT_EQ(engine::dbDunlock_all(t.data), 0);
  expectSound(t.data, 41);
  EXPECT_TRUE(seeks(ntx_amt, "999.99", 3));
  EXPECT_TRUE(seeks(cdx_amt, "999.99", 3));
  EXPECT_TRUE(seeks(ntx_amt, "123.45", 41));
  EXPECT_TRUE(seeks(cdx_amt, "123.45", 41));

  ASSERT_EQ(engine::dbIreindex(ntx, nullptr), 0);
  ASSERT_EQ(engine::dbIreindex(cdx, nullptr), 0);
  expectSound(t.data, 41);

  // Pack (record 41 deleted) and zap rebuild both; one context opens both again.
  ASSERT_EQ(engine::dbDgo(t.data, 41), 0);
  t.data->record[0] = '*';
  t.data->record_changed = 1;
  ASSERT_EQ(engine::dbDwrite(t.data, 41), 0);
  t.close();
  const std::string table = t.dir.path("NUMS.DBF");
  const std::string ntx_path = t.dir.path("NUMSAMT.NTX");
  const char* indexes[] = {ntx_path.c_str(), cdx_path.c_str()};
  for (int zap : {0, 1}) {
    engine::DBRPACK pack{};
    pack.path = table.c_str();
    pack.indexes = indexes;
    pack.index_count = 2;
    pack.zap = zap;
    engine::DBRRESULT result{};
    ASSERT_EQ(engine::dbRpack(&pack, &result), 0) << (zap ? "zap" : "pack");
    ASSERT_TRUE(t.open("NUMS.DBF"));
    ASSERT_NE(engine::dbIopen(t.data, ntx_path.c_str(), -1), nullptr);
    ASSERT_NE(engine::dbIopen(t.data, cdx_path.c_str(), -1), nullptr);
    expectSound(t.data, zap ? 0 : 40);
    t.close();
  }
}

INSTANTIATE_TEST_SUITE_P(Contexts, MixedIndexes, ::testing::Values(Config::clipper, Config::foxpro),
                         [](const auto& info) { return info.param == Config::clipper ? "Clipper" : "FoxPro"; });

// The header lock's place as the table's files and open indexes decide it.
struct SchemeCase {
  const char* name;
  const char* table;
  Config context;
  bool ntx;        // NUMSAMT.NTX opened (on NUMS and FOXNUMS, whose fields are the same)
  bool cdx;        // a non-production CDX made and opened
  long header;     // where the header lock lies then
  long after;      // and after the indexes are closed again
};

class LockScheme : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(LockScheme, FollowsTheTablesFilesThenItsIndexes) {
  const SchemeCase& c = GetParam();
  FixtureTable t(c.context);
  t.copy({c.table, "NUMSAMT.NTX"});
  if (std::string(c.table) == "CUST.DBF") t.copy({"CUST.DBT"});
  ASSERT_TRUE(t.open(c.table));
  if (c.cdx) {
    ASSERT_NE(createCdx(t.data, t.dir.path("OTHER.CDX")), nullptr);
  }
  if (c.ntx) {
    ASSERT_NE(engine::dbIopen(t.data, t.dir.path("NUMSAMT.NTX").c_str(), -1), nullptr);
  }
  EXPECT_EQ(t.data->locks.header, c.header);
  // The record and header bytes are locked where the scheme puts them.
  ASSERT_EQ(engine::dbDlock(t.data, 1), 0);
  EXPECT_EQ(engine::dbDlock_record_pos(&t.data->locks, 1),
            c.header == kClipperHeader     ? kClipperHeader + 1
            : c.header == kFoxTaggedHeader ? kFoxTaggedHeader - 1
                                           : kFoxPlainHeader + t.data->header.header_length);
  ASSERT_EQ(engine::dbDunlock_all(t.data), 0);
  ASSERT_EQ(engine::dbDclose_indexes(t.data), 0);
  EXPECT_EQ(t.data->locks.header, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LockScheme,
    ::testing::Values(SchemeCase{"PlainFoxProAlone", "NUMS.DBF", Config::foxpro, false, false, kFoxPlainHeader, kFoxPlainHeader},
                      SchemeCase{"PlainClipperAlone", "NUMS.DBF", Config::clipper, false, false, kClipperHeader, kClipperHeader},
                      SchemeCase{"PlainFoxProWithNtx", "NUMS.DBF", Config::foxpro, true, false, kClipperHeader, kFoxPlainHeader},
                      SchemeCase{"PlainClipperWithCdx", "NUMS.DBF", Config::clipper, false, true, kFoxPlainHeader, kClipperHeader},
                      SchemeCase{"PlainFoxProWithBoth", "NUMS.DBF", Config::foxpro, true, true, kClipperHeader, kFoxPlainHeader},
                      SchemeCase{"DbtMemoInFoxPro", "CUST.DBF", Config::foxpro, false, false, kClipperHeader, kClipperHeader},
                      SchemeCase{"ProductionCdxInClipper", "FOXNUMS.DBF", Config::clipper, false, false, kFoxTaggedHeader, kFoxTaggedHeader},
                      SchemeCase{"ProductionCdxWithNtx", "FOXNUMS.DBF", Config::clipper, true, false, kFoxTaggedHeader, kFoxTaggedHeader}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephol::test
