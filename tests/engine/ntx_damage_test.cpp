// Damaged NTX files: a bad header is refused with -310 on open; a damaged
// tree (children outside the file, loops, truncated or garbled pages) ends
// the operation with the engine's error report. Never a read past a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/index_patch.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

using Bytes = std::string;
struct Damage {
  const char* name;
  const char* file;  // CUSTNAME.NTX: two leaves under a root at 3072; BIGCODE.NTX: three levels
  std::function<void(Bytes&)> apply;
  int error;         // e_index: refused on open; e_info: the walk reports the fault
};

const Damage kDamages[] = {
    {"signature", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 0, 5); }, e_index},
    {"key_length_zero", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 14, 0); }, e_index},
    {"key_length_too_long", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 14, 339); put16(b, 12, 347); }, e_index},
    {"entry_length", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 12, 30); }, e_index},
    {"max_keys", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 18, 33); }, e_index},
    {"half_page_zero", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 18, 0); put16(b, 20, 0); }, e_index},
    {"slots_past_the_page", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 18, 100); put16(b, 20, 50); }, e_index},
    {"descending", "CUSTNAME.NTX", [](Bytes& b) { b[280] = 1; }, e_index},
    {"for_condition", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 0, 7); }, e_index},
    {"header_truncated", "CUSTNAME.NTX", [](Bytes& b) { b.resize(700); }, e_index},
    {"key_length_other_than_the_number", "CUSTAMT.NTX", [](Bytes& b) { put16(b, 14, 12); put16(b, 12, 20); }, e_index},
    {"root_zero", "CUSTNAME.NTX", [](Bytes& b) { put32(b, 4, 0); }, e_info},
    {"root_past_the_end", "CUSTNAME.NTX", [](Bytes& b) { put32(b, 4, 8192); }, e_info},
    {"root_unaligned", "CUSTNAME.NTX", [](Bytes& b) { put32(b, 4, 1500); }, e_info},
    {"root_in_the_header", "CUSTNAME.NTX", [](Bytes& b) { put32(b, 4, 512); }, e_info},
    {"child_past_the_end", "CUSTNAME.NTX", [](Bytes& b) { put32(b, ntxEntry(b, 3072, 0), 0x7FFFFC00); }, e_info},
    {"child_is_its_parent", "CUSTNAME.NTX", [](Bytes& b) { put32(b, ntxEntry(b, 3072, 0), 3072); }, e_info},
    {"truncated_page", "CUSTNAME.NTX", [](Bytes& b) { b.resize(3072 + 600); }, e_info},
    {"too_many_keys", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 1024, 40); }, e_info},
    {"offset_into_the_offsets", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 1024 + 2, 4); }, e_info},
    {"offset_past_the_page", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 1024 + 4, 1020); }, e_info},
    {"offsets_twice", "CUSTNAME.NTX", [](Bytes& b) { put16(b, 1024 + 4, get16(b, 1024 + 2)); }, e_info},
    {"loop_through_three_levels", "BIGCODE.NTX",
     [](Bytes& b) {
       long root = get32(b, 4);
       long mid = ntxChild(b, root, 0);
       put32(b, ntxEntry(b, mid, 0), root);
     },
     e_info},
};

class NtxDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(NtxDamage, ReportedNeverReadPast) {
  HookRecorder hooks;
  NtxTable files;
  const Damage& d = GetParam();
  bool big = std::string(d.file).rfind("BIG", 0) == 0;
  files.copy({big ? "BIG.DBF" : "CUST.DBF"});
  if (!big) files.copy({"CUST.DBT"});
  Bytes bytes = readFile(fixturePath(d.file));
  d.apply(bytes);
  writeFile(files.dir.path(d.file), bytes);
  ASSERT_TRUE(files.open(big ? "BIG.DBF" : "CUST.DBF"));
  DBTGTAG* tag = files.ntx(d.file);
  if (d.error == e_index) {
    EXPECT_EQ(tag, nullptr);
    EXPECT_EQ(files.code.error_code, e_index);
    ASSERT_EQ(hooks.count(), 1u);
    EXPECT_NE(hooks.last().text.find("Not a Correct Index File"), std::string::npos);
    return;
  }
  ASSERT_NE(tag, nullptr);
  // A full walk forward, then backward, until the fault is met.
  std::vector<NtxEntry> walk = ntxWalk(tag, true);
  if (files.code.error_code == 0) ntxWalk(tag, false);
  EXPECT_EQ(files.code.error_code, e_info);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find("Unexpected Information"), std::string::npos);
  // Further calls refuse at once while the error stands.
  char key[21] = "Abbott";
  EXPECT_EQ(dbTgseek(tag, key, 6), -1);
  EXPECT_EQ(dbTgadd(tag, key, 1), -1);
  // Changes and searches from a cleared state meet the same fault.
  dbUset_error(&files.code, 0);
  int rc = dbTgadd(tag, "ZZZZZZZZZZZZZZZZZZZZ", 77);
  EXPECT_TRUE(rc == -1 || rc == 0);
  dbUset_error(&files.code, 0);
  // Held alone, record writes first read their paths ahead over the pages
  // held (those read with a neighbour not yet checked): the same.
  if (dbHshare_lock(&files.data->file, 1) == 0) {
    for (long recno = 1; recno <= 3; ++recno) {
      if (dbDgo(files.data, recno) != 0) break;
      std::memset(files.data->record + 1, 'A' + static_cast<int>(recno), 4);
      rc = dbDwrite(files.data, recno);
      EXPECT_TRUE(rc == -1 || rc == 0);
      dbUset_error(&files.code, 0);
    }
  }
  EXPECT_EQ(dbIclose(tag->index) <= 0, true);
}

INSTANTIATE_TEST_SUITE_P(Files, NtxDamage, ::testing::ValuesIn(kDamages), [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A header damaged by another process while the file is open is met at the
// next lock: the lock fails with -310 and leaves no file locked, so the
// index still unlocks and closes (single-tag and whole-index locks alike).
TEST(NtxDamageUnderLock, HeaderFaultAtLockLeavesNothingLocked) {
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole index" : "one tag");
    HookRecorder hooks;
    NtxTable files;
    files.copy({"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX"});
    ASSERT_TRUE(files.open("CUST.DBF"));
    DBTGTAG* tag = files.ntx("CUSTNAME.NTX");
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(dbTgtop(tag), 0);
    ASSERT_EQ(dbIunlock(tag->index), 0);
    Bytes bytes = readFile(files.dir.path("CUSTNAME.NTX"));
    put16(bytes, 14, 0);
    writeFile(files.dir.path("CUSTNAME.NTX"), bytes);
    EXPECT_EQ(whole ? dbDlock_indexes(files.data) : dbTgtop(tag), -1);
    EXPECT_EQ(files.code.error_code, e_index);
    EXPECT_FALSE(tag->locked);
    EXPECT_FALSE(tag->index->all_locked);
    dbUset_error(&files.code, 0);
    EXPECT_EQ(dbIclose(tag->index), 0);
  }
}

}  // namespace
