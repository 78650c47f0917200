// DBF tables: the fixtures open in both configurations and read byte-exact;
// damaged headers are refused with nothing left open; locks, the header
// update, record writes and close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "support/expected.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

using test::copyFixture;
using test::HookRecorder;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Opens `path` read/write in a fresh context of `config`.
DBDDATA* openTable(DBCCODE* code, Config config, const std::string& path) {
  dbDinit_config(code, config);
  code->auto_open = 0;
  return dbDopen(code, path.c_str(), ::open(path.c_str(), O_RDWR | O_CLOEXEC));
}

bool fdIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

const char* configName(Config config) { return config == Config::foxpro ? "foxpro" : "clipper"; }

// --- every fixture table, in both configurations -------------------------

struct FixtureCase {
  const char* table;
  const char* memo;  // the memo file beside it, or null
  Config config;
};

class FixtureTable : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTable, OpensWithExpectedFieldsAndReadsEveryRecordByteExact) {
  const FixtureCase& c = GetParam();
  std::string error;
  auto expected = test::loadExpectedTable(test::expectedPath(std::string(c.table)), &error);
  ASSERT_TRUE(expected) << error;

  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture(c.table, dir);
  if (c.memo) copyFixture(c.memo, dir);
  std::string bytes = readFile(path);

  DBCCODE code;
  DBDDATA* data = openTable(&code, c.config, path);
  ASSERT_NE(data, nullptr) << (hooks.count() ? hooks.last().text : "");
  EXPECT_EQ(hooks.count(), 0u);
  EXPECT_EQ(code.data_list.count, 1);

  EXPECT_EQ(data->header.version, expected->version);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(data->header.update[i], expected->update[i]) << "update byte " << i;
  EXPECT_EQ(dbBget32le(bytes.data() + 4), static_cast<uint32_t>(expected->header_count));
  EXPECT_EQ(data->header.header_length, expected->header_length);
  EXPECT_EQ(data->record_length, expected->record_length);
  EXPECT_EQ(dbDreccount(data), expected->record_count);
  ASSERT_EQ(data->field_count, static_cast<int>(expected->fields.size()));
  unsigned offset = 1;
  for (int i = 0; i < data->field_count; ++i) {
    const DBFFIELD& f = data->fields[i];
    const test::ExpectedField& e = expected->fields[i];
    EXPECT_STREQ(f.name, e.name.c_str());
    EXPECT_EQ(f.type, e.type) << e.name;
    EXPECT_EQ(f.length, e.length) << e.name;
    EXPECT_EQ(f.decimals, e.decimals) << e.name;
    EXPECT_EQ(f.offset, offset) << e.name;
    offset += f.length;
  }

  // The table's own memo file is open when it is there, whichever
  // configuration the context has: the file says which memo form it has.
  bool memo_readable = c.memo != nullptr;
  EXPECT_EQ(data->memo.file.handle >= 0, memo_readable);

  ASSERT_EQ(static_cast<long>(expected->records.size()), expected->record_count);
  for (const test::ExpectedRecord& r : expected->records) {
    ASSERT_EQ(dbDgo(data, r.recno), 0) << "record " << r.recno;
    long pos = expected->header_length + (r.recno - 1) * expected->record_length;
    ASSERT_EQ(std::string(data->record, data->record_length), bytes.substr(pos, data->record_length))
        << "record " << r.recno;
    ASSERT_EQ(data->record[0], r.flag) << "record " << r.recno;
    for (int i = 0; i < data->field_count; ++i) {
      DBFFIELD* f = &data->fields[i];
      if (f->type != 'M') {
        std::string stored(dbFptr(f), f->length);
        ASSERT_TRUE(test::storedAsShown(expected->fields[i], stored, r.values[i]))
            << "record " << r.recno << " " << f->name << ": '" << stored << "' vs '" << r.values[i] << "'";
        continue;
      }
      int rc = dbMread(f->memo);
      if (!memo_readable) {
        // No memo file of this configuration: a memo with text is not available.
        EXPECT_EQ(rc, r.memos[i].length ? r_not_found : 0) << "record " << r.recno;
        continue;
      }
      ASSERT_EQ(rc, 0) << "record " << r.recno;
      EXPECT_EQ(f->memo->length, r.memos[i].length) << "record " << r.recno;  // texts: memo_test
    }
  }
  EXPECT_EQ(dbDgo(data, expected->record_count + 1), r_not_found);
  EXPECT_EQ(hooks.count(), 0u);
  EXPECT_EQ(dbDclose(data), 0);
  EXPECT_EQ(code.data_list.count, 0);
  // Reading changes nothing: the header keeps its date and count.
  EXPECT_EQ(readFile(path), bytes);
}

std::vector<FixtureCase> fixtureCases() {
  std::vector<FixtureCase> cases;
  for (Config config : {Config::clipper, Config::foxpro}) {
    cases.push_back({"CUST.DBF", "CUST.DBT", config});
    cases.push_back({"FOXCUST.DBF", "FOXCUST.FPT", config});
    cases.push_back({"BIG.DBF", nullptr, config});
    cases.push_back({"FOXBIG.DBF", nullptr, config});
    cases.push_back({"NUMS.DBF", nullptr, config});
    cases.push_back({"FOXNUMS.DBF", nullptr, config});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTable, ::testing::ValuesIn(fixtureCases()),
                         [](const auto& info) {
                           std::string name = info.param.table;
                           name = name.substr(0, name.find('.'));
                           return name + "_" + configName(info.param.config);
                         });

// --- tables made byte by byte --------------------------------------------

struct FieldDef {
  const char* name;
  char type;
  int length;
  int decimals;
};

// A DBF image: header, descriptors, the terminator bytes, the records and
// the end-of-file mark.
std::string makeTable(const std::vector<FieldDef>& fields, const std::vector<std::string>& records,
                      const std::string& terminator = std::string("\x0D", 1)) {
  int record_length = 1;
  for (const auto& f : fields) record_length += f.length;
  int header_length = 32 + 32 * static_cast<int>(fields.size()) + static_cast<int>(terminator.size());
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 126, h[2] = 1, h[3] = 2;
  h[4] = static_cast<char>(records.size());
  h[8] = static_cast<char>(header_length & 255), h[9] = static_cast<char>(header_length >> 8);
  h[10] = static_cast<char>(record_length & 255), h[11] = static_cast<char>(record_length >> 8);
  for (const auto& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length & 255);
    d[17] = static_cast<char>(f.type == 'C' || f.type == 'X' ? f.length >> 8 : f.decimals);
    h += d;
  }
  h += terminator;
  for (const auto& r : records) h += r;
  return h + "\x1A";
}

TEST(TableLayout, EdgeCasesOfTheDescriptors) {
  HookRecorder hooks;
  TempDir dir;
  DBCCODE code;

  // No 0x0D: the descriptors end with the header.
  std::string path = dir.path("NOEND.DBF");
  writeFile(path, makeTable({{"A", 'C', 3, 0}}, {" abc"}, ""));
  DBDDATA* data = openTable(&code, Config::clipper, path);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->field_count, 1);
  EXPECT_EQ(dbDgo(data, 1), 0);
  EXPECT_EQ(std::string(data->record, 4), " abc");
  dbDclose(data);

  // A character field of 300 (bytes 0x2C, 0x01), and an unknown type whose
  // length is read like a character field's.
  path = dir.path("WIDE.DBF");
  std::string record = " " + std::string(300, 'w') + "xy";
  writeFile(path, makeTable({{"W", 'C', 300, 0}, {"X", 'X', 2, 0}}, {record, record}));
  data = openTable(&code, Config::foxpro, path);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->fields[0].length, 300);
  EXPECT_EQ(data->fields[1].length, 2);
  EXPECT_EQ(data->fields[1].offset, 301);
  EXPECT_EQ(data->record_length, 303);
  // The trailing 0x1A does not count as a record; record 3 is past the end.
  EXPECT_EQ(dbDreccount(data), 2);
  char buffer[303];
  EXPECT_EQ(dbDread(data, 2, buffer), 0);
  EXPECT_EQ(dbDread(data, 3, buffer), r_not_found);
  EXPECT_EQ(dbDread(data, 0, buffer), r_not_found);
  dbDclose(data);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(TableLayout, AliasIsTheUpperCaseBaseName) {
  HookRecorder hooks;
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.path("data").c_str(), 0755), 0);
  std::string path = dir.path("data/customers.dbf");
  writeFile(path, makeTable({{"A", 'C', 1, 0}}, {" a"}));
  DBCCODE code;
  DBDDATA* data = openTable(&code, Config::clipper, path);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->alias, "CUSTOMERS");
  EXPECT_EQ(dbDdata(&code, "customers"), data);
  EXPECT_EQ(dbDdata(&code, "CUST"), nullptr);
  dbDclose(data);
}

// --- damaged tables -------------------------------------------------------

struct DamageCase {
  const char* name;
  std::string (*damage)(std::string cust);  // from CUST.DBF's bytes
};

std::string put16(std::string s, size_t at, int v) {
  s[at] = static_cast<char>(v & 255);
  s[at + 1] = static_cast<char>(v >> 8);
  return s;
}

const DamageCase kDamage[] = {
    {"EmptyFile", [](std::string) { return std::string(); }},
    {"TruncatedHeader", [](std::string s) { return s.substr(0, 20); }},
    {"HeaderLength32", [](std::string s) { return put16(s, 8, 32); }},
    {"HeaderLengthSmall", [](std::string s) { return put16(s, 8, 5); }},
    {"HeaderLongerThanFile", [](std::string s) { return put16(s, 8, 0xFFFF); }},
    {"DescriptorsTruncated", [](std::string s) { return s.substr(0, 32 + 100); }},
    {"MissingTerminator", [](std::string s) { return s.replace(256, 1, "X"); }},
    {"DescriptorCutShort", [](std::string s) { return put16(s, 8, 32 + 6 * 32 + 10); }},
    {"RecordLengthMismatch", [](std::string s) { return put16(s, 10, 66); }},
    {"RecordLengthZero", [](std::string s) { return put16(s, 10, 0); }},
    {"UnknownVersion", [](std::string s) { return s.replace(0, 1, "\x07"); }},
    {"DbaseTwo", [](std::string s) { return s.replace(0, 1, "\x02"); }},
};

class DamagedTable : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTable, IsNotADataFileAndNothingStaysOpen) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = dir.path("CUST.DBF");
  writeFile(path, GetParam().damage(readFile(test::fixturePath("CUST.DBF"))));
  copyFixture("CUST.DBT", dir);
  for (Config config : {Config::clipper, Config::foxpro}) {
    hooks.clear();
    DBCCODE code;
    dbDinit_config(&code, config);
    code.auto_open = 0;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dbDopen(&code, path.c_str(), fd), nullptr) << configName(config);
    EXPECT_EQ(code.error_code, e_data) << configName(config);
    ASSERT_EQ(hooks.count(), 1u) << configName(config);
    EXPECT_NE(hooks.last().text.find("File is not a Data File"), std::string::npos) << hooks.last().text;
    EXPECT_NE(hooks.last().text.find(path), std::string::npos) << hooks.last().text;
    EXPECT_EQ(code.data_list.count, 0);
    EXPECT_FALSE(fdIsOpen(fd)) << "the table's descriptor stays open";
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, DamagedTable, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Headers other writers leave that readers read: each opens with the fields
// and records it holds.
struct ToleratedCase {
  const char* name;
  std::string bytes;
  int fields;
  int record_length;
  long records;
};

std::vector<ToleratedCase> toleratedCases() {
  const std::string ab = makeTable({{"A", 'C', 2, 0}, {"N", 'N', 3, 0}}, {" ab  1", " cd  2"});
  // One-byte records: the trailing 0x1A would be read as a third one.
  std::string no_fields = makeTable({}, {" ", " "});
  no_fields.pop_back();
  // A record length one short of the fields: read by the fields.
  std::string one_short = put16(ab, 10, 5);
  // A C field of 8 with decimals 2: not 520 bytes, since the record says 9.
  std::string decimals = makeTable({{"C", 'N', 8, 2}}, {" 12345.67"});
  decimals[32 + 11] = 'C';
  return {
      {"NoFields", no_fields, 0, 1, 2},
      {"LineFeedTerminator", makeTable({{"A", 'C', 2, 0}, {"N", 'N', 3, 0}}, {" ab  1", " cd  2"}, "\x0A"), 2, 6, 2},
      {"NulTerminator", makeTable({{"A", 'C', 2, 0}, {"N", 'N', 3, 0}}, {" ab  1", " cd  2"}, std::string(1, '\0')), 2, 6,
       2},
      {"RecordLengthOneShort", one_short, 2, 6, 2},
      {"CharacterDecimalsNotALength", decimals, 1, 9, 1},
  };
}

TEST(TableLayout, HeadersReadersTolerateOpen) {
  TempDir dir;
  for (const ToleratedCase& c : toleratedCases()) {
    HookRecorder hooks;
    std::string path = dir.path(std::string(c.name) + ".DBF");
    writeFile(path, c.bytes);
    DBCCODE code;
    DBDDATA* data = openTable(&code, Config::clipper, path);
    ASSERT_NE(data, nullptr) << c.name << (hooks.count() ? hooks.last().text : "");
    EXPECT_EQ(data->field_count, c.fields) << c.name;
    EXPECT_EQ(data->record_length, c.record_length) << c.name;
    EXPECT_EQ(dbDreccount(data), c.records) << c.name;
    EXPECT_EQ(data->read_only, nullptr) << c.name;
    dbDclose(data);
    EXPECT_EQ(hooks.count(), 0u) << c.name;
  }
}

TEST(TableLayout, RefusalsNameTheByteThatDecided) {
  const std::string cust = readFile(test::fixturePath("CUST.DBF"));
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {std::string(cust).replace(0, 1, "\x02"), "Version byte 0x02: a dBASE II table, which is not read"},
      {std::string(cust).replace(0, 1, "\x07"), "Version byte 0x07: no known table format"},
      {put16(cust, 10, 66), "Record length 66 disagrees with the fields"},
      {put16(cust, 8, 0xFFFF), "The header is cut short"},
      {put16(cust, 8, 32), "Header length 32: no room for the field descriptors"},
      {put16(cust, 8, 32 + 3 * 32 + 10), "Header length 138: a field descriptor is cut short"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    HookRecorder hooks;
    std::string path = dir.path("CUST.DBF");
    writeFile(path, c.bytes);
    DBCCODE code;
    dbDinit_config(&code, Config::clipper);
    code.auto_open = 0;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dbDopen(&code, path.c_str(), fd), nullptr);
    ASSERT_EQ(hooks.count(), 1u);
    EXPECT_NE(hooks.last().text.find(c.reason), std::string::npos) << hooks.last().text;
  }
}

TEST(TableOpen, FailedOpensLeaveNothing) {
  HookRecorder hooks;
  DBCCODE code;
  dbDinit_config(&code, Config::clipper);
  EXPECT_EQ(dbDopen(&code, "/nonexistent/X.DBF", -1), nullptr);
  EXPECT_EQ(code.error_code, e_open);
  EXPECT_EQ(code.data_list.count, 0);

  dbDinit_config(&code, Config::clipper);
  code.open_error = 0;
  hooks.clear();
  EXPECT_EQ(dbDopen(&code, "/nonexistent/X.DBF", -1), nullptr);
  EXPECT_EQ(code.error_code, r_no_open);
  EXPECT_EQ(hooks.count(), 0u);
}

// --- memo files found next to the table ------------------------------------

struct MemoNameCase {
  const char* table;   // the table's name on disk
  const char* memo;    // the memo's name on disk
  Config config;
};

class MemoFileName : public ::testing::TestWithParam<MemoNameCase> {};

TEST_P(MemoFileName, IsFoundWhateverItsLetterCase) {
  const MemoNameCase& c = GetParam();
  HookRecorder hooks;
  TempDir dir;
  std::string path = dir.path(c.table);
  bool fpt = c.config == Config::foxpro;
  writeFile(path, readFile(test::fixturePath(fpt ? "FOXCUST.DBF" : "CUST.DBF")));
  writeFile(dir.path(c.memo), readFile(test::fixturePath(fpt ? "FOXCUST.FPT" : "CUST.DBT")));
  DBCCODE code;
  DBDDATA* data = openTable(&code, c.config, path);
  ASSERT_NE(data, nullptr);
  ASSERT_GE(data->memo.file.handle, 0);
  EXPECT_EQ(std::string(data->memo.file.name), dir.path(c.memo));
  ASSERT_EQ(dbDgo(data, 1), 0);
  EXPECT_EQ(dbMread(data->fields[6].memo), 0);
  EXPECT_EQ(data->fields[6].memo->length, 136u);
  dbDclose(data);
}

INSTANTIATE_TEST_SUITE_P(Names, MemoFileName,
                         ::testing::Values(MemoNameCase{"cust.dbf", "CUST.DBT", Config::clipper},
                                           MemoNameCase{"CUST.DBF", "cust.dbt", Config::clipper},
                                           MemoNameCase{"Cust.Dbf", "Cust.dbt", Config::clipper},
                                           MemoNameCase{"foxcust.dbf", "FOXCUST.FPT", Config::foxpro},
                                           MemoNameCase{"FOXCUST.DBF", "foxcust.fpt", Config::foxpro}),
                         [](const auto& info) {
                           std::string name = std::string(info.param.table) + "_" + info.param.memo;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

// --- locks ------------------------------------------------------------------

// Whether another open file description could lock the byte at `pos`.
bool lockedByOther(int other_fd, long pos) {
  struct flock fl = test::lockRange(F_WRLCK, pos, 1);
  EXPECT_EQ(::fcntl(other_fd, F_OFD_GETLK, &fl), 0);
  return fl.l_type != F_UNLCK;
}

class TableLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = copyFixture("CUST.DBF", dir_);
    copyFixture("CUST.DBT", dir_);
    data_ = openTable(&code_, Config::clipper, path_);
    ASSERT_NE(data_, nullptr);
    other_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other_, 0);
  }
  void TearDown() override {
    if (data_) dbDclose(data_);
    if (other_ >= 0) ::close(other_);
  }

  HookRecorder hooks_;
  TempDir dir_;
  std::string path_;
  DBCCODE code_;
  DBDDATA* data_ = nullptr;
  int other_ = -1;
};

TEST_F(TableLocks, ARecordLockReleasesEveryOtherLock) {
  ASSERT_EQ(dbDlock_header(data_), 0);
  EXPECT_TRUE(data_->header_locked);
  EXPECT_TRUE(lockedByOther(other_, LOCK_BASE));

  ASSERT_EQ(dbDlock(data_, 3), 0);
  EXPECT_FALSE(data_->header_locked);
  EXPECT_FALSE(lockedByOther(other_, LOCK_BASE));
  EXPECT_TRUE(lockedByOther(other_, LOCK_BASE + 3));

  ASSERT_EQ(dbDlock(data_, 7), 0);
  EXPECT_EQ(data_->lock_count, 1);
  EXPECT_EQ(data_->lock_list[0], 7);
  EXPECT_FALSE(lockedByOther(other_, LOCK_BASE + 3));
  EXPECT_TRUE(lockedByOther(other_, LOCK_BASE + 7));
  // Locking the record held again changes nothing.
  ASSERT_EQ(dbDlock(data_, 7), 0);
  EXPECT_TRUE(lockedByOther(other_, LOCK_BASE + 7));

  ASSERT_EQ(dbDunlock_all(data_), 0);
  EXPECT_EQ(data_->lock_count, 0);
  EXPECT_FALSE(lockedByOther(other_, LOCK_BASE + 7));
}

TEST_F(TableLocks, ALockHeldByAnotherGives50WithoutWaiting) {
  struct flock fl = test::lockRange(F_WRLCK, LOCK_BASE + 5, 1);
  ASSERT_EQ(::fcntl(other_, F_OFD_SETLK, &fl), 0);
  code_.lock_wait = 0;
  EXPECT_EQ(dbDlock(data_, 5), r_locked);
  EXPECT_EQ(code_.error_code, 0);
  EXPECT_EQ(data_->lock_count, 0);
  EXPECT_EQ(dbDlock(data_, 6), 0);
}

TEST_F(TableLocks, TheRecordCountIsCachedOnlyUnderTheHeaderLock) {
  ASSERT_EQ(dbDlock_header(data_), 0);
  EXPECT_EQ(dbDreccount(data_), 60);
  // Another writer appends a record while the header is locked here.
  std::string record(68, ' ');
  ASSERT_EQ(::pwrite(other_, record.data(), record.size(), 258 + 60 * 68), 68);
  EXPECT_EQ(dbDreccount(data_), 60);
  ASSERT_EQ(dbDunlock_all(data_), 0);
  EXPECT_EQ(dbDreccount(data_), 61);
}

// --- header update ------------------------------------------------------------

struct HeaderCase {
  HeaderPart part;
  bool date_written;
  bool count_written;
};

class HeaderUpdate : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderUpdate, WritesTheBytesAskedFor) {
  HookRecorder hooks;
  hooks.setLocalTime(LocalTime{2031, 7, 9, 12, 0, 0});
  TempDir dir;
  std::string path = dir.path("CUST.DBF");
  // The header says 99 records updated on 1 Jan 1990; the file holds 60.
  std::string bytes = readFile(test::fixturePath("CUST.DBF"));
  bytes[1] = 90, bytes[2] = 1, bytes[3] = 1;
  bytes[4] = 99;
  writeFile(path, bytes);
  DBCCODE code;
  DBDDATA* data = openTable(&code, Config::clipper, path);
  ASSERT_NE(data, nullptr);
  data->file_changed = 1;
  ASSERT_EQ(dbDupdate_header(data, GetParam().part), 0);
  EXPECT_EQ(data->file_changed, 0);
  std::string after = readFile(path);
  std::string date = GetParam().date_written ? std::string("\x83\x07\x09", 3) : std::string("\x5A\x01\x01", 3);
  EXPECT_EQ(after.substr(0, 4), std::string(1, char(0x83)) + date);
  EXPECT_EQ(static_cast<uint8_t>(after[4]), GetParam().count_written ? 60 : 99);
  EXPECT_EQ(after.substr(5), bytes.substr(5));
  dbDclose(data);
  // Nothing was written through the table, so closing leaves the header.
  EXPECT_EQ(readFile(path), after);
}

INSTANTIATE_TEST_SUITE_P(Parts, HeaderUpdate,
                         ::testing::Values(HeaderCase{HeaderPart::all, true, true},
                                           HeaderCase{HeaderPart::count, false, true},
                                           HeaderCase{HeaderPart::date, true, false}),
                         [](const auto& info) {
                           return std::string(info.param.part == HeaderPart::all     ? "All"
                                              : info.param.part == HeaderPart::count ? "Count"
                                                                                     : "Date");
                         });

// --- record writes ---------------------------------------------------------------

TEST(TableWrite, WritesTheRecordAndClosingUpdatesTheHeader) {
  HookRecorder hooks;
  hooks.setLocalTime(LocalTime{2030, 2, 3, 0, 0, 0});
  TempDir dir;
  std::string path = copyFixture("BIG.DBF", dir);
  std::string before = readFile(path);
  DBCCODE code;
  DBDDATA* data = openTable(&code, Config::clipper, path);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(dbDgo(data, 2), 0);
  dbFassign_text(dbDfield(data, "CODE"), "CHANGED", 7);
  EXPECT_TRUE(data->record_changed);
  // Moving writes the changed record first.
  ASSERT_EQ(dbDgo(data, 3), 0);
  EXPECT_EQ(data->old_record_number, 2);
  EXPECT_EQ(std::string(data->old_record + 8, 10), "CHANGED   ");

  // A record written one past the last appends and keeps the 0x1A after it.
  std::memset(data->record, ' ', data->record_length);
  dbFassign_long(dbDfield(data, "ID"), 20001);
  ASSERT_EQ(dbDwrite(data, 20001), 0);
  EXPECT_EQ(dbDreccount(data), 20001);
  EXPECT_EQ(dbDclose(data), 0);
  EXPECT_EQ(hooks.count(), 0u);

  std::string after = readFile(path);
  ASSERT_EQ(after.size(), before.size() + 39);
  EXPECT_EQ(after.back(), '\x1A');
  EXPECT_EQ(after.substr(194 + 39 + 8, 10), "CHANGED   ");
  EXPECT_EQ(after.substr(194 + 20000 * 39, 8), "   20001");
  // Closing wrote today's date and the new count.
  const char header[] = {char(130), 2, 3, char(0x21), 0x4E, 0, 0};
  EXPECT_EQ(after.substr(1, 7), std::string(header, 7));
  // Everything else is as it was.
  EXPECT_EQ(after.substr(8, 194 + 39 - 8), before.substr(8, 194 + 39 - 8));
  EXPECT_EQ(after.substr(194 + 2 * 39, 19998 * 39), before.substr(194 + 2 * 39, 19998 * 39));
}

// An index layer that records what the table asks of it.
struct FakeIndex {
  int locks = 0, unlocks = 0, maintains = 0, flushes = 0, closes = 0;
  int maintain_result = 0;
  std::string old_seen;  // old_record while maintaining
  std::string new_seen;  // record while maintaining
};
FakeIndex* g_fake = nullptr;

const DBDINDEXOPS kFakeOps = {
    [](DBDDATA*) { return ++g_fake->locks, 0; },
    [](DBDDATA*) { return ++g_fake->unlocks, 0; },
    [](DBDDATA* data, long, int) {
      ++g_fake->maintains;
      g_fake->old_seen.assign(data->old_record, data->record_length);
      g_fake->new_seen.assign(data->record, data->record_length);
      return g_fake->maintain_result;
    },
    [](DBDDATA*) { return ++g_fake->flushes, 0; },
    [](DBDDATA*) { return ++g_fake->closes, 0; },
    nullptr,
};

class TableIndexHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    dbDset_index_ops(&kFakeOps);
  }
  void TearDown() override {
    dbDset_index_ops(nullptr);
    g_fake = nullptr;
  }
  FakeIndex fake_;
};

TEST_F(TableIndexHooks, MaintenanceSeesTheDiskCopyAndARefusalWritesNothing) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("BIG.DBF", dir);
  std::string before = readFile(path);
  DBCCODE code;
  DBDDATA* data = openTable(&code, Config::clipper, path);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(dbDgo(data, 1), 0);
  std::string disk(data->record, data->record_length);
  dbFassign_text(dbDfield(data, "CODE"), "NEWKEY", 6);

  fake_.maintain_result = r_unique;
  EXPECT_EQ(dbDwrite(data, 1), r_unique);
  EXPECT_EQ(fake_.old_seen, disk);
  EXPECT_EQ(fake_.new_seen.substr(8, 6), "NEWKEY");
  EXPECT_GE(fake_.locks, 1);
  EXPECT_EQ(readFile(path), before);

  fake_.maintain_result = 0;
  EXPECT_EQ(dbDwrite(data, 1), 0);
  EXPECT_EQ(fake_.maintains, 2);
  // The next write of the record compares with what is now on disk.
  EXPECT_EQ(dbDwrite(data, 1), 0);
  EXPECT_EQ(fake_.old_seen.substr(8, 6), "NEWKEY");
  EXPECT_EQ(dbDclose(data), 0);
  EXPECT_GE(fake_.closes, 1);
  EXPECT_EQ(readFile(path).substr(194 + 8, 6), "NEWKEY");
}

TEST(TableClose, ReleasesEverythingAndKeepsTheErrorItMetFirst) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  DBCCODE code;
  DBDDATA* data = openTable(&code, Config::clipper, path);
  ASSERT_NE(data, nullptr);
  int fd = data->file.handle;
  int memo_fd = data->memo.file.handle;
  ASSERT_GE(memo_fd, 0);
  dbUset_error(&code, e_write);
  EXPECT_EQ(dbDclose(data), e_write);
  EXPECT_EQ(code.error_code, e_write);
  EXPECT_EQ(code.data_list.count, 0);
  EXPECT_FALSE(fdIsOpen(fd));
  EXPECT_FALSE(fdIsOpen(memo_fd));
}

TEST(TableClose, GivesBackEveryBlockItTook) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  DBCCODE code;
  DBDDATA* data = openTable(&code, Config::clipper, path);  // the data pool's first chunk stays
  ASSERT_NE(data, nullptr);
  dbDclose(data);
  int before = dbYpointer_count();
  data = openTable(&code, Config::clipper, path);
  ASSERT_NE(data, nullptr);
  for (long recno = 1; recno <= 60; ++recno) {
    ASSERT_EQ(dbDgo(data, recno), 0);
    ASSERT_EQ(dbMread(data->fields[6].memo), 0);
  }
  ASSERT_EQ(dbMassign(data->fields[6].memo, "new text", 8), 0);
  ASSERT_EQ(dbDwrite(data, 60), 0);
  EXPECT_EQ(dbDclose(data), 0);
  EXPECT_EQ(dbYpointer_count(), before);
  // A failed open gives everything back too.
  writeFile(path, readFile(path).substr(0, 100));
  EXPECT_EQ(openTable(&code, Config::clipper, path), nullptr);
  EXPECT_EQ(dbYpointer_count(), before);
}

TEST(TableOpen, ASecondOpenUnderTheSameAliasInAnotherContextWorks) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("BIG.DBF", dir);
  DBCCODE clipper_code, foxpro_code;
  DBDDATA* a = openTable(&clipper_code, Config::clipper, path);
  DBDDATA* b = openTable(&foxpro_code, Config::foxpro, path);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dbDreccount(a), dbDreccount(b));
  EXPECT_EQ(dbDclose(a), 0);
  EXPECT_EQ(dbDclose(b), 0);
}

}  // namespace
}  // namespace zephol::engine

namespace zephol::engine {
namespace {

// Byte 28's production index is a CDX (FoxPro) only outside dBASE IV and 7,
// where it names an MDX; the version byte says the memo form.
TEST(TableLayout, TheHeaderSaysWhichMemoAndIndexFormsGoWithIt) {
  const struct {
    uint8_t version, flags;
    int foxpro;
  } cases[] = {
      {0x03, 0x00, -1}, {0x03, 0x01, 1}, {0x83, 0x01, 0}, {0x8B, 0x01, 0}, {0x43, 0x01, -1}, {0x8C, 0x01, 0},
      {0x04, 0x01, -1}, {0xF5, 0x00, 1}, {0x30, 0x00, 1},  {0x31, 0x03, 1}, {0x02, 0x01, -1},
  };
  for (const auto& c : cases) {
    uint8_t head[32] = {};
    head[0] = c.version;
    head[28] = c.flags;
    EXPECT_EQ(dbDfoxpro_header(head, sizeof head), c.foxpro) << std::hex << int{c.version};
  }
  EXPECT_FALSE(dbDproduction_cdx(0x8B, 0x01));
  EXPECT_TRUE(dbDproduction_cdx(0x30, 0x01));
}

}  // namespace
}  // namespace zephol::engine
