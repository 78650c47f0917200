// An index file is open once per context: a second open of the same file,
// by whatever name, is refused with "Index already open", the first stays
// usable, and the table still writes and closes. A lock that another
// descriptor never gives back ends the wait after the process's limit.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "engine/cdx_fixture.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

struct Twice {
  const char* what;
  Config config;
  const char* first;  // the index opened first
  // The second open of the same file: true when it was given an index.
  std::function<bool(FixtureTable&)> second;
};

DBTGINFO info(const char* name, const char* expression) { return DBTGINFO{name, expression, "", 0, 0}; }

const Twice kCases[] = {
    {"NTX opened twice", Config::clipper, "CUSTNAME.NTX",
     [](FixtureTable& t) { return dbTgopen(t.data, nullptr, t.dir.path("CUSTNAME.NTX").c_str(), -1) != nullptr; }},
    {"NTX by another letter case", Config::clipper, "CUSTNAME.NTX",
     [](FixtureTable& t) { return dbTgopen(t.data, nullptr, t.dir.path("custname").c_str(), -1) != nullptr; }},
    {"NTX on a descriptor of its own", Config::clipper, "CUSTNAME.NTX",
     [](FixtureTable& t) {
       int fd = ::open(t.dir.path("CUSTNAME.NTX").c_str(), O_RDWR);
       return dbTgopen(t.data, nullptr, t.dir.path("CUSTNAME.NTX").c_str(), fd) != nullptr;
     }},
    {"group file listing a file twice", Config::clipper, nullptr,
     [](FixtureTable& t) {
       writeFile(t.dir.path("CUST.CGP"), groupFile({"CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTNAME.NTX"}));
       return dbIopen_group(t.data, t.dir.path("CUST.CGP").c_str()) != nullptr;
     }},
    {"NTX created over the open one", Config::clipper, "CUSTNAME.NTX",
     [](FixtureTable& t) {
       std::string name = t.dir.path("CUSTNAME.NTX");
       DBTGINFO i = info(name.c_str(), "CITY");
       return dbTgcreate(t.data, &i, nullptr, nullptr) != nullptr;
     }},
    {"CDX opened twice", Config::foxpro, "FOXCUST.CDX",
     [](FixtureTable& t) { return dbIopen(t.data, t.dir.path("FOXCUST.CDX").c_str(), -1) != nullptr; }},
    {"CDX through a link", Config::foxpro, "FOXCUST.CDX",
     [](FixtureTable& t) {
       std::string link = t.dir.path("OTHER.CDX");
       return ::link(t.dir.path("FOXCUST.CDX").c_str(), link.c_str()) == 0 && dbIopen(t.data, link.c_str(), -1) != nullptr;
     }},
    {"CDX created over the open one", Config::foxpro, "FOXCUST.CDX",
     [](FixtureTable& t) {
       DBTGINFO i = info("CITY", "CITY");
       return dbIcreate(t.data, t.dir.path("FOXCUST.CDX").c_str(), &i, nullptr) != nullptr;
     }},
};

class OpenTwice : public ::testing::TestWithParam<Twice> {};

TEST_P(OpenTwice, IsRefusedAndTheTableStillWritesAndCloses) {
  const Twice& c = GetParam();
  HookRecorder hooks;
  FixtureTable t(c.config);
  bool fox = c.config == Config::foxpro;
  if (fox) t.copy({"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"});
  else t.copy({"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX"});
  ASSERT_TRUE(t.open(fox ? "FOXCUST.DBF" : "CUST.DBF"));
  DBIINDEX* first = nullptr;
  if (c.first) {
    first = dbIopen(t.data, t.dir.path(c.first).c_str(), -1);
    ASSERT_NE(first, nullptr);
  }
  std::string before = c.first ? readFile(t.dir.path(c.first)) : "";

  EXPECT_FALSE(c.second(t));
  EXPECT_EQ(t.code.error_code, e_open);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find("Index already open"), std::string::npos) << hooks.last().text;
  EXPECT_EQ(t.data->index_list.count, c.first ? 1 : 0);
  dbUset_error(&t.code, 0);
  if (c.first) {
    EXPECT_EQ(readFile(t.dir.path(c.first)), before);
  }

  // The first index keeps working: a record write maintains it, and the
  // table closes (the close path waits for no lock of its own).
  ASSERT_EQ(dbDgo(t.data, 3), 0);
  std::memcpy(t.data->record + 1, "Aardvark            ", 20);
  t.data->record_changed = 1;
  ASSERT_EQ(dbDwrite(t.data, 3), 0);
  if (first) {
    DBTGTAG* tag = dbIfirst_tag(first);
    if (fox) tag = FoxTable::tag(first, "NAME");
    char key[] = "Aardvark";
    EXPECT_EQ(dbTgseek(tag, key, 8), 0);
    EXPECT_EQ(dbTgrecno(tag), 3);
  }
  EXPECT_EQ(dbDclose(t.data), 0);
  t.data = nullptr;
  EXPECT_EQ(hooks.count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenTwice, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// Two contexts of one process are two users of the file: the second waits
// for the first's lock only up to the limit, in a tag operation and in the
// close path that forces waiting.
TEST(LockWait, EndsAtTheLimitWhenTheHolderNeverLetsGo) {
  HookRecorder hooks;
  long saved = dbHlock_wait_limit(300);
  FixtureTable a(Config::clipper);
  a.copy({"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX"});
  ASSERT_TRUE(a.open("CUST.DBF"));
  ASSERT_NE(dbIopen(a.data, a.dir.path("CUSTNAME.NTX").c_str(), -1), nullptr);
  DBCCODE code{};
  zephol::clipper::dbDinit(&code);
  code.auto_open = 0;
  DBDDATA* b = dbDopen(&code, a.dir.path("CUST.DBF").c_str(), ::open(a.dir.path("CUST.DBF").c_str(), O_RDWR));
  ASSERT_NE(b, nullptr);
  DBIINDEX* other = dbIopen(b, a.dir.path("CUSTNAME.NTX").c_str(), -1);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(dbDlock_indexes(a.data), 0);

  EXPECT_EQ(dbTgtop(dbIfirst_tag(other)), e_lock);
  EXPECT_EQ(code.error_code, e_lock);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find("Lock still held by another user"), std::string::npos) << hooks.last().text;
  EXPECT_GT(hooks.pumpCalls(), 0);
  dbUset_error(&code, 0);

  ASSERT_EQ(dbDgo(b, 2), 0);
  std::memcpy(b->record + 1, "Zebra               ", 20);
  b->record_changed = 1;
  EXPECT_EQ(dbDclose(b), e_lock);
  ASSERT_GE(hooks.count(), 2u);
  for (const auto& box : hooks.boxes()) EXPECT_NE(box.text.find("Lock still held by another user"), std::string::npos);
  EXPECT_EQ(dbDunlock_indexes(a.data), 0);
  dbHlock_wait_limit(saved);
}

}  // namespace
