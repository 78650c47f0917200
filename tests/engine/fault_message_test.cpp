// Damaged inputs get a message that names the fault and where it is: the
// file, and the tag of a CDX file.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "engine/cdx_fixture.h"
#include "engine/expr_test_tables.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

struct Fault {
  const char* what;
  Config config;
  // Sets the files up in the table's directory and runs the operation that
  // meets the fault: true when it (wrongly) succeeded.
  std::function<bool(FixtureTable&)> run;
  int error;
  std::vector<const char*> texts;  // every one is in the message
};

void patch(FixtureTable& t, const char* file, const std::function<void(std::string&)>& change) {
  std::string bytes = readFile(fixturePath(file));
  change(bytes);
  writeFile(t.dir.path(file), bytes);
}

bool openCust(FixtureTable& t) {
  t.copy({"CUST.DBF", "CUST.DBT"});
  return t.open("CUST.DBF");
}
bool openFox(FixtureTable& t) {
  t.copy({"FOXCUST.DBF", "FOXCUST.FPT"});
  return t.open("FOXCUST.DBF");
}
bool ntx(FixtureTable& t, const char* file) { return dbTgopen(t.data, nullptr, t.dir.path(file).c_str(), -1) != nullptr; }
bool cdx(FixtureTable& t) { return dbIopen(t.data, t.dir.path("FOXCUST.CDX").c_str(), -1) != nullptr; }

// The header of the NAME tag of FOXCUST.CDX.
long nameHeader(const std::string& f) {
  std::vector<CdxTagView> views;
  EXPECT_TRUE(cdxTags(f, &views));
  for (const auto& v : views)
    if (v.name == "NAME") return v.header_pos;
  return 0;
}

// Adds the first key of a unique tag again for another record, with the
// unique code that reports it: true when the add (wrongly) succeeded.
bool addAgain(DBTGTAG* tag) {
  if (!tag || dbTgtop(tag) != 0) return true;
  std::string key(dbTgkey(tag), static_cast<size_t>(tag->key_length));
  tag->unique_code = e_unique;
  return dbTgadd(tag, key.data(), 9999) == 0;
}

// A table with a field of length 0 (its header says so) and a key on it.
bool zeroField(FixtureTable& t, Config config) {
  writeDbf(t.dir.path("Z.DBF"), {{"NAME", 'C', 5, 0}, {"X", 'C', 1, 0}}, {"abcdeq", "fghijr"});
  std::string f = readFile(t.dir.path("Z.DBF"));
  f[32 + 32 + 16] = 0;  // the length of X
  dbBput16le(&f[10], 6);
  writeFile(t.dir.path("Z.DBF"), f);
  if (!t.open("Z.DBF")) return true;
  std::string name = t.dir.path(config == Config::foxpro ? "Z.CDX" : "Z.NTX");
  DBTGINFO info{config == Config::foxpro ? "X" : name.c_str(), "Upper( x )", "", 0, 0};
  return dbIcreate(t.data, name.c_str(), &info, nullptr) != nullptr;
}

const Fault kFaults[] = {
    {"NTX key expression empty", Config::clipper,
     [](FixtureTable& t) {
       patch(t, "CUSTNAME.NTX", [](std::string& f) { std::fill(f.begin() + 22, f.begin() + 22 + 256, '\0'); });
       return openCust(t) && ntx(t, "CUSTNAME.NTX");
     },
     e_index, {"Key expression is empty", "CUSTNAME.NTX"}},
    {"NTX key expression blank", Config::clipper,
     [](FixtureTable& t) {
       patch(t, "CUSTNAME.NTX", [](std::string& f) { std::fill(f.begin() + 22, f.begin() + 22 + 10, ' '); });
       return openCust(t) && ntx(t, "CUSTNAME.NTX");
     },
     e_index, {"Key expression is empty", "CUSTNAME.NTX"}},
    {"NTX key expression not terminated", Config::clipper,
     [](FixtureTable& t) {
       patch(t, "CUSTNAME.NTX", [](std::string& f) { std::fill(f.begin() + 22, f.begin() + 22 + 256, 'N'); });
       return openCust(t) && ntx(t, "CUSTNAME.NTX");
     },
     e_index, {"Key expression is not terminated", "CUSTNAME.NTX"}},
    {"CDX key expression empty", Config::foxpro,
     [](FixtureTable& t) {
       patch(t, "FOXCUST.CDX", [](std::string& f) { std::fill_n(f.begin() + nameHeader(f) + 512, 4, '\0'); });
       return openFox(t) && cdx(t);
     },
     e_index, {"Key expression is empty", "FOXCUST.CDX", "For tag", "NAME"}},
    {"CDX key expression not terminated", Config::foxpro,
     [](FixtureTable& t) {
       patch(t, "FOXCUST.CDX", [](std::string& f) { f[static_cast<size_t>(nameHeader(f) + 512 + 4)] = 'X'; });
       return openFox(t) && cdx(t);
     },
     e_index, {"Key expression is not terminated", "FOXCUST.CDX", "NAME"}},
    {"CDX cut short by its last node", Config::foxpro,
     [](FixtureTable& t) {
       patch(t, "FOXCUST.CDX", [](std::string& f) { f.resize(f.size() - 100); });
       return openFox(t) && cdx(t);
     },
     e_index, {"Not a Correct Index File", "FOXCUST.CDX", "For tag", "UCITY", "Tag root outside the file"}},
    {"NTX build on a field of length 0", Config::clipper, [](FixtureTable& t) { return zeroField(t, Config::clipper); },
     e_info, {"Field X has length 0", "Upper( x )"}},
    {"CDX build on a field of length 0", Config::foxpro, [](FixtureTable& t) { return zeroField(t, Config::foxpro); },
     e_info, {"Field X has length 0", "Upper( x )"}},
    {"NTX unique build", Config::clipper,
     [](FixtureTable& t) {
       std::string name = t.dir.path("CITYU.NTX");
       DBTGINFO info{name.c_str(), "CITY", "", e_unique, 0};
       return !openCust(t) || dbTgcreate(t.data, &info, nullptr, nullptr) != nullptr;
     },
     e_unique, {"Unique Key Error", "Creating Tag", "CITYU.NTX", "For tag", "CITYU"}},
    {"NTX unique key added again", Config::clipper,
     [](FixtureTable& t) {
       std::string name = t.dir.path("CITYU.NTX");
       DBTGINFO info{name.c_str(), "CITY", "", r_unique_continue, 0};
       DBTGTAG* tag = openCust(t) ? dbTgcreate(t.data, &info, nullptr, nullptr) : nullptr;
       return !tag || addAgain(tag);
     },
     e_unique, {"Unique Key Error", "CITYU.NTX", "For tag", "CITYU"}},
    {"CDX unique build", Config::foxpro,
     [](FixtureTable& t) {
       DBTGINFO info{"CITYU", "CITY", "", e_unique, 0};
       return !openFox(t) || dbIcreate(t.data, t.dir.path("NEW.CDX").c_str(), &info, nullptr) != nullptr;
     },
     e_unique, {"Unique Key Error", "Creating Tag", "NEW.CDX", "For tag", "CITYU"}},
    {"CDX unique key added again", Config::foxpro,
     [](FixtureTable& t) {
       t.copy({"FOXCUST.CDX"});
       DBIINDEX* index = openFox(t) ? dbIopen(t.data, t.dir.path("FOXCUST.CDX").c_str(), -1) : nullptr;
       return !index || addAgain(FoxTable::tag(index, "UCITY"));
     },
     e_unique, {"Unique Key Error", "FOXCUST.CDX", "For tag", "UCITY"}},
};

class FaultMessage : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultMessage, NamesTheFaultAndWhereItIs) {
  const Fault& c = GetParam();
  HookRecorder hooks;
  FixtureTable t(c.config);
  EXPECT_FALSE(c.run(t));
  EXPECT_EQ(t.code.error_code, c.error);
  ASSERT_EQ(hooks.count(), 1u);
  for (const char* text : c.texts) EXPECT_NE(hooks.last().text.find(text), std::string::npos) << text << " in\n" << hooks.last().text;
  dbUset_error(&t.code, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultMessage, ::testing::ValuesIn(kFaults), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

}  // namespace
