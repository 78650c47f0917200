// Memo forms other programs write and this engine reads: the counted DBT
// blocks with the header's block size, 4-byte binary block numbers with
// typed FPT blocks, memos past 64 KB through the tool, and a damaged memo
// that fails its own value in a dump; and CDX leaves whose entries use
// other bit widths (4/6/6 in two bytes), read, sought and kept valid when
// a key is added.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "engine/index/cdx_format.h"
#include "expr_test_tables.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::engine {
namespace {

using test::copyFixture;
using test::HookRecorder;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::string readMemo(DBMMEMO* memo, long block, int* rc, uint32_t* type = nullptr) {
  char* buffer = nullptr;
  unsigned size = 0;
  uint32_t t = 0;
  *rc = dbMfile_read_typed(memo, block, &buffer, &size, &t);
  if (type) *type = t;
  std::string text(buffer && *rc == 0 ? buffer : "", *rc == 0 ? size : 0);
  dbMtext_free(buffer);
  return text;
}

std::string textOf(size_t n, int seed) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

// A DBT of a later table version: block size 1024 at offset 20, counted
// blocks (their length counts the 8-byte block header). A text written
// takes its memo's blocks when it fits in them, else the next free block
// the header names, which is raised past it.
TEST(LaterDbt, CountedBlocksReadWithTheHeadersBlockSizeAndWrittenInTheirForm) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("CUST.DBF", dir);
  std::string table = readFile(path);
  table[0] = static_cast<char>(0x8B);
  writeFile(path, table);
  const std::string big = textOf(70000, 1);
  auto counted = [](const std::string& text) {
    std::string b("\xFF\xFF\x08\x00\0\0\0\0", 8);
    dbBput32le(b.data() + 4, static_cast<uint32_t>(text.size() + 8));
    return b + text;
  };
  std::string memo(1024, '\0');
  dbBput32le(memo.data(), 72);
  dbBput16le(memo.data() + 20, 1024);
  memo += counted("First memo");
  memo.resize(2048, '\0');
  memo += counted(big);
  writeFile(dir.path("CUST.DBT"), memo);

  test::ExprContext ctx(Config::clipper);
  DBDDATA* data = ctx.open(path);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->memo.block_size, 1024);
  int rc;
  EXPECT_EQ(readMemo(&data->memo, 1, &rc), "First memo");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readMemo(&data->memo, 2, &rc), big);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(hooks.count(), 0u);

  long block = 1;
  ASSERT_EQ(dbMfile_write(&data->memo, &block, "new", 3), 0) << (hooks.count() ? hooks.last().text : "");
  EXPECT_EQ(block, 1) << "it fits in its own block";
  std::string after = readFile(dir.path("CUST.DBT"));
  EXPECT_EQ(after.substr(1024, 11), counted("new"));
  EXPECT_EQ(after.substr(0, 4), memo.substr(0, 4)) << "no block taken";
  const std::string longer = textOf(2000, 3);
  ASSERT_EQ(dbMfile_write(&data->memo, &block, longer.data(), static_cast<unsigned>(longer.size())), 0);
  EXPECT_EQ(block, 72) << "the header's next free block";
  after = readFile(dir.path("CUST.DBT"));
  EXPECT_EQ(dbBget32le(after.data()), 74u);
  EXPECT_EQ(after.substr(72 * 1024, 2008), counted(longer));
  EXPECT_EQ(after.substr(2048, big.size() + 8), memo.substr(2048)) << "the other memo is untouched";
  EXPECT_EQ(readMemo(&data->memo, 72, &rc), longer);
  EXPECT_EQ(readMemo(&data->memo, 2, &rc), big);
  EXPECT_EQ(hooks.count(), 0u);
}

// A table of version 0x30 with a 4-byte memo field: block numbers are
// little-endian binary; block types tell text from binary data.
std::string binaryPointerTable(const std::vector<uint32_t>& blocks) {
  const int header_length = 32 + 32 + 1 + 263;
  std::string bytes(header_length, '\0');
  bytes[0] = 0x30;
  bytes[1] = 120;
  bytes[2] = 1;
  bytes[3] = 1;
  dbBput32le(bytes.data() + 4, static_cast<uint32_t>(blocks.size()));
  dbBput16le(bytes.data() + 8, header_length);
  dbBput16le(bytes.data() + 10, 5);
  std::memcpy(&bytes[32], "NOTES", 5);
  bytes[32 + 11] = 'M';
  dbBput32le(bytes.data() + 32 + 12, 1);  // the field's place in the record
  bytes[32 + 16] = 4;
  bytes[64] = 0x0D;
  for (uint32_t b : blocks) {
    char record[5] = {' ', 0, 0, 0, 0};
    dbBput32le(record + 1, b);
    bytes.append(record, 5);
  }
  return bytes;
}

std::string fptWith(const std::vector<std::pair<uint32_t, std::string>>& blocks) {
  std::string fpt(512, '\0');
  dbBput16be(fpt.data() + 6, 64);
  for (const auto& [type, text] : blocks) {
    std::string head(8, '\0');
    dbBput32be(head.data(), type);
    dbBput32be(head.data() + 4, static_cast<uint32_t>(text.size()));
    fpt += head + text;
    fpt.resize((fpt.size() + 63) / 64 * 64, '\0');
  }
  dbBput32be(fpt.data(), static_cast<uint32_t>(fpt.size() / 64));
  return fpt;
}

// Reads the three memos of the binary-pointer table, then writes one: its
// block number goes into the record as a 4-byte little-endian number.
void readAndWrite(DBDDATA* data) {
  HookRecorder hooks;
  DBFFIELD* notes = dbDfield(data, "NOTES");
  ASSERT_NE(notes, nullptr);
  EXPECT_TRUE(dbMbinary_pointer(notes));
  ASSERT_EQ(dbDgo(data, 1), 0);
  EXPECT_EQ(dbMfield_block(notes), 8);
  ASSERT_EQ(dbMread(notes->memo), 0);
  EXPECT_EQ(std::string(notes->memo->text, notes->memo->length), "a text memo");
  EXPECT_FALSE(dbMis_binary(notes->memo->type));
  ASSERT_EQ(dbDgo(data, 2), 0);
  ASSERT_EQ(dbMread(notes->memo), 0);
  EXPECT_EQ(std::string(notes->memo->text, notes->memo->length), std::string("\x89PNG\0\x01", 6));
  EXPECT_TRUE(dbMis_binary(notes->memo->type));
  ASSERT_EQ(dbDgo(data, 3), 0);
  ASSERT_EQ(dbMread(notes->memo), 0);
  EXPECT_EQ(notes->memo->length, 0u);
  EXPECT_EQ(hooks.count(), 0u);

  // No path writes ASCII digits into a binary pointer: the new text takes
  // the next free block (10, after the two memos of 64-byte blocks).
  ASSERT_EQ(dbDgo(data, 3), 0);
  ASSERT_EQ(dbMassign(notes->memo, "new", 3), 0);
  ASSERT_EQ(dbDwrite(data, 3), 0) << (hooks.count() ? hooks.last().text : "");
  EXPECT_EQ(std::string(dbFptr(notes), 4), std::string("\x0A\0\0\0", 4));
  ASSERT_EQ(dbDgo(data, 1), 0);
  ASSERT_EQ(dbDgo(data, 3), 0);
  ASSERT_EQ(dbMread(notes->memo), 0);
  EXPECT_EQ(std::string(notes->memo->text, notes->memo->length), "new");
  // An emptied memo leaves a zero pointer.
  ASSERT_EQ(dbMassign(notes->memo, "", 0), 0);
  ASSERT_EQ(dbDwrite(data, 3), 0);
  EXPECT_EQ(std::string(dbFptr(notes), 4), std::string(4, '\0'));
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(BinaryMemoPointer, BlockNumbersReadAsBinaryTypesKeptAndWrittenBinary) {
  TempDir dir;
  std::string path = dir.path("VFP.DBF");
  // Blocks 8 (text) and 9 (a picture: binary, never text).
  writeFile(path, binaryPointerTable({8, 9, 0}));
  std::string fpt = fptWith({{1, "a text memo"}, {0, std::string("\x89PNG\0\x01", 6)}});
  writeFile(dir.path("VFP.FPT"), fpt);
  const std::string table_before = readFile(path);
  {
    test::ExprContext ctx(Config::foxpro);
    DBDDATA* data = ctx.open(path);
    ASSERT_NE(data, nullptr);
    readAndWrite(data);
  }
  // Records 1 and 2 and the memos they name are as they were.
  const std::string table_after = readFile(path);
  EXPECT_EQ(table_after.substr(4, 324), table_before.substr(4, 324));
  EXPECT_EQ(readFile(dir.path("VFP.FPT")).substr(512, fpt.size() - 512), fpt.substr(512));
}

class MemoTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  }
  test::ToolRun run(const std::string& args) { return test::runTool(args, dir_); }
  // The NOTES column (the seventh field) of each line of a dump.
  std::vector<std::string> notesColumn(const std::string& out) {
    std::vector<std::string> column;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> cols;
      std::istringstream fields(line);
      for (std::string c; std::getline(fields, c, '\t');) cols.push_back(c);
      column.push_back(cols.size() > 8 ? cols[8] : "");
    }
    return column;
  }
  TempDir dir_;
};

TEST_F(MemoTool, AMemoOver64KbIsSetAndDumped) {
  for (const char* table : {"FOXCUST", "CUST"}) {
    std::string dbf = std::string(table) + ".DBF";
    copyFixture(dbf, dir_);
    copyFixture(std::string(table) + (std::string(table) == "CUST" ? ".DBT" : ".FPT"), dir_);
    writeFile(dir_.path("notes.txt"), textOf(70000, 2));
    test::ToolRun set = run("set " + dbf + " 1 NOTES=@notes.txt");
    EXPECT_EQ(set.status, 0) << table << ": " << set.err;
    EXPECT_EQ(set.err, "") << table;
    test::ToolRun dump = run("dump " + dbf);
    EXPECT_EQ(dump.status, 0) << table << ": " << dump.err;
    auto notes = notesColumn(dump.out);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0], "70000") << table;
  }
}

// One damaged memo (its length runs past the file) fails that value: the
// dump marks it, goes on to every record and exits 1.
TEST_F(MemoTool, ADamagedMemoFailsItsValueNotTheDump) {
  copyFixture("FOXCUST.DBF", dir_);
  copyFixture("FOXCUST.FPT", dir_);
  test::ToolRun before = run("dump FOXCUST.DBF");
  ASSERT_EQ(before.status, 0);
  auto good = notesColumn(before.out);
  // The first record with a memo: its block header's length made huge.
  long damaged_recno = 0, block = 0, block_size = 0;
  {
    test::ExprContext ctx(Config::foxpro);
    DBDDATA* data = ctx.open(dir_.path("FOXCUST.DBF"));
    ASSERT_NE(data, nullptr);
    for (long r = 1; r <= dbDreccount(data) && !damaged_recno; ++r)
      if (dbDgo(data, r) == 0 && (block = dbMfield_block(dbDfield(data, "NOTES"))) > 0) damaged_recno = r;
    block_size = data->memo.block_size;
  }
  ASSERT_GT(damaged_recno, 0);
  std::string fpt = readFile(dir_.path("FOXCUST.FPT"));
  dbBput32be(fpt.data() + block * block_size + 4, 0x7FFFFFF0u);
  writeFile(dir_.path("FOXCUST.FPT"), fpt);

  test::ToolRun after = run("dump FOXCUST.DBF");
  EXPECT_EQ(after.status, 1);
  EXPECT_NE(after.err.find("Corrupt memo file"), std::string::npos) << after.err;
  auto shown = notesColumn(after.out);
  ASSERT_EQ(shown.size(), good.size());
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(shown[i], static_cast<long>(i) + 1 == damaged_recno ? "!" : good[i]) << "record " << i + 1;
}

// A pack writes the memos again packed one after another, their block
// numbers still binary and their block types kept.
TEST_F(MemoTool, ATableWithBinaryMemoPointersIsPackedWithBinaryPointers) {
  std::string table = binaryPointerTable({9, 0, 8});
  table[328] = '*';  // record 1 (the picture) deleted
  writeFile(dir_.path("VFP.DBF"), table);
  std::string fpt = fptWith({{1, "a text memo"}, {0, std::string("\x89PNG\0\x01", 6)}});
  writeFile(dir_.path("VFP.FPT"), fpt);
  test::ToolRun pack = run("--config foxpro pack VFP.DBF");
  ASSERT_EQ(pack.status, 0) << pack.err;
  const std::string packed = readFile(dir_.path("VFP.DBF"));
  ASSERT_GE(packed.size(), 328u + 10);
  // Record 1 had no memo; record 2's text is now the first memo, block 8.
  EXPECT_EQ(packed.substr(328, 10), std::string(" \0\0\0\0 \x08\0\0\0", 10));
  const std::string new_fpt = readFile(dir_.path("VFP.FPT"));
  ASSERT_GE(new_fpt.size(), 512u + 19);
  EXPECT_EQ(new_fpt.substr(512, 19), fpt.substr(512, 19));
  test::ToolRun dump = run("--config foxpro dump VFP.DBF");
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "1\t \t0\n2\t \t11\n");
}

// CDX leaves of other writers: 2-byte entries with 4 record bits and 6 bits
// each for the duplicate and trailing counts (and bit 2 set in their
// attributes). A tag built here gets its leaf re-packed in that form.
class NarrowLeaf : public MemoTool {
 protected:
  void SetUp() override {
    MemoTool::SetUp();
    if (IsSkipped()) return;
    std::vector<std::string> records;
    for (int i = 1; i <= 15; ++i) records.push_back("name" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    test::writeDbf(dir_.path("T.DBF"), {{"NAME", 'C', 50, 0}}, records);
    test::ToolRun made = run("--config foxpro index T.DBF T.CDX NAME --tag NAME");
    ASSERT_EQ(made.status, 0) << made.err;
    repackRoot();
  }

  // The tag's root (a leaf of 15 keys) re-packed with R = 4, D = T = 6.
  void repackRoot() {
    std::string cdx = readFile(dir_.path("T.CDX"));
    const long tag_header = 1024;
    ASSERT_GT(cdx.size(), static_cast<size_t>(tag_header + kCdxHeaderSize));
    long root = dbBget32le(cdx.data() + tag_header);
    ASSERT_GT(root, 0);
    auto* node = reinterpret_cast<uint8_t*>(cdx.data() + root);
    ASSERT_NE(dbBcdx_attr(node) & kCdxAttrLeaf, 0);
    CDXLEAF own;
    ASSERT_EQ(dbBcdx_check(node, 50, &own), 0);
    uint8_t keys[15 * 50 + 8];
    uint32_t recnos[15];
    ASSERT_EQ(dbBcdx_lexpand(node, &own, 50, ' ', keys, recnos), 15);
    CDXLEAF narrow{0x0F, 0x3F, 0x3F, 4, 6, 6, 2};
    ASSERT_EQ(dbBcdx_lpack(node, &narrow, 50, ' ', kCdxAttrRoot | kCdxAttrMarked, keys, recnos, 15), 0);
    ASSERT_EQ(node[23], 2);
    writeFile(dir_.path("T.CDX"), cdx);
  }
};

TEST_F(NarrowLeaf, IsWalkedAndSought) {
  test::ToolRun check = run("--config foxpro check T.DBF T.CDX");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("15 keys in order"), std::string::npos) << check.out;
  test::ToolRun seek = run("--config foxpro seek T.DBF T.CDX name07 --tag NAME");
  EXPECT_EQ(seek.status, 0) << seek.err;
  EXPECT_EQ(seek.out.rfind("found\n7\t", 0), 0u) << seek.out;
}

// Record 16 does not fit 4 bits: the leaf is encoded again with widths that
// hold it, and every key stays in place.
TEST_F(NarrowLeaf, AKeyTooWideForItsBitsReEncodesTheLeaf) {
  test::ToolRun added = run("--config foxpro append T.DBF NAME=name00 --index T.CDX");
  ASSERT_EQ(added.status, 0) << added.err;
  test::ToolRun changed = run("--config foxpro set T.DBF 3 NAME=name99 --index T.CDX");
  ASSERT_EQ(changed.status, 0) << changed.err;
  test::ToolRun check = run("--config foxpro check T.DBF T.CDX");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("16 keys in order"), std::string::npos) << check.out;
  test::ToolRun seek = run("--config foxpro seek T.DBF T.CDX name00 --tag NAME");
  EXPECT_EQ(seek.out.rfind("found\n16\t", 0), 0u) << seek.out;
  std::string cdx = readFile(dir_.path("T.CDX"));
  long root = dbBget32le(cdx.data() + 1024);
  ASSERT_TRUE(dbBcdx_pos_ok(root, static_cast<long>(cdx.size())));
  const auto* node = reinterpret_cast<const uint8_t*>(cdx.data() + root);
  CDXLEAF widths;
  ASSERT_EQ(dbBcdx_check(node, 50, &widths), 0);
  EXPECT_GE(widths.rec_bits, 5) << "record 16 needs 5 bits";
}

// An I field is a number in expressions; a tag over it alone keys it in the
// 4-byte form (big-endian, sign bit flipped).
TEST(IntegerField, IsANumberAndKeysInTheFourByteForm) {
  TempDir dir;
  test::writeDbf(dir.path("I.DBF"), {{"COUNT", 'I', 4, 0}}, {std::string("\xFE\xFF\xFF\xFF", 4)});
  test::ExprContext ctx(Config::foxpro);
  DBDDATA* t = ctx.open(dir.path("I.DBF"));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(dbDgo(t, 1), 0);
  DBEEXPR* sum = ctx.parse(t, "COUNT + 1");
  ASSERT_NE(sum, nullptr);
  char* result = nullptr;
  ASSERT_EQ(dbEvary(sum, &result), 8);
  double value;
  std::memcpy(&value, result, 8);
  EXPECT_EQ(value, -1.0);
  DBEEXPR* key = ctx.parse(t, "COUNT");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(dbEkey(key, &result), 4);
  EXPECT_EQ(std::string(result, 4), std::string("\x7F\xFF\xFF\xFE", 4));
  EXPECT_EQ(key->type, kKeyInteger);
}

// B, Y and T fields of a table of version 0x30 are numbers too; a tag over
// one alone keys it as the 8-byte sortable double (T as a date: its day
// number and the fraction of the day, as the corpus's date-time tags hold).
TEST(BinaryFields, KeyAsSortableDoubles) {
  struct Case {
    char type;
    std::string bytes;
    double value;
    int16_t key_type;
  };
  auto le64 = [](uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
  };
  double two_and_half = 2.5;
  uint64_t bits;
  std::memcpy(&bits, &two_and_half, 8);
  const Case cases[] = {
      {'B', le64(bits), 2.5, kKeyNumber},
      {'Y', le64(static_cast<uint64_t>(-25000)), -2.5, kKeyNumber},
      {'T', le64(2449778u | (uint64_t{43200000} << 32)), 2449778.5, kKeyDate},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.path("V.DBF");
    test::writeDbf(path, {{"VALUE", c.type, 8, 0}}, {c.bytes});
    std::string table = readFile(path);
    table[0] = 0x30;
    writeFile(path, table);
    test::ExprContext ctx(Config::foxpro);
    DBDDATA* t = ctx.open(path);
    ASSERT_NE(t, nullptr) << c.type;
    ASSERT_EQ(dbDgo(t, 1), 0);
    DBEEXPR* key = ctx.parse(t, "VALUE");
    ASSERT_NE(key, nullptr) << c.type;
    char* result = nullptr;
    ASSERT_EQ(dbEkey(key, &result), 8) << c.type;
    uint8_t want[8];
    dbEkey_sortable(c.value, want);
    EXPECT_EQ(std::string(result, 8), std::string(reinterpret_cast<char*>(want), 8)) << c.type;
    EXPECT_EQ(key->type, c.key_type) << c.type;
  }
}

}  // namespace
}  // namespace zephol::engine
