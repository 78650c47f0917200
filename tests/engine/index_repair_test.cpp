// Repairing a broken index: a sound header with a damaged tree is rebuilt
// from the table; a damaged header is created again from the key
// expressions the file still holds; when none can be read the repair is
// refused and the file left as it was. zephol-tool's check --repair does
// the same.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>

#include "engine/cdx_fixture.h"
#include "engine/ntx_fixture.h"
#include "engine/index/repair.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

struct Broken {
  const char* what;
  Config config;
  const char* file;  // the index damaged
  std::function<void(std::string&)> damage;
  bool opens;        // the damaged file still opens (its tree is what is broken)
  int how;           // what the repair does
};

long cdxHeader(const std::string& f, const char* tag) {
  std::vector<CdxTagView> views;
  EXPECT_TRUE(cdxTags(f, &views));
  for (const auto& v : views)
    if (v.name == tag) return v.header_pos;
  return 0;
}
long cdxRoot(const std::string& f, const char* tag) { return static_cast<long>(dbBget32le(f.data() + cdxHeader(f, tag))); }

const Broken kBroken[] = {
    {"NTX root page count overrun", Config::clipper, "CUSTNAME.NTX",
     [](std::string& f) { dbBput16le(&f[dbBget32le(f.data() + 4)], 999); }, true, kRepairReindexed},
    {"NTX key length damaged", Config::clipper, "CUSTNAME.NTX", [](std::string& f) { dbBput16le(&f[14], 0); }, false,
     kRepairRecreated},
    {"NTX header page cut short", Config::clipper, "CUSTCITY.NTX", [](std::string& f) { f.resize(1024); dbBput16le(&f[12], 3); },
     false, kRepairRecreated},
    {"NTX key expression unreadable", Config::clipper, "CUSTNAME.NTX",
     [](std::string& f) { std::fill(f.begin() + 12, f.begin() + 300, '\0'); }, false, kRepairImpossible},
    {"CDX leaf count overrun", Config::foxpro, "FOXCUST.CDX",
     [](std::string& f) { dbBput16le(&f[static_cast<size_t>(cdxRoot(f, "NAME") + 2)], 200); }, true, kRepairReindexed},
    {"CDX cut short by its last node", Config::foxpro, "FOXCUST.CDX", [](std::string& f) { f.resize(f.size() - 100); },
     false, kRepairRecreated},
    {"CDX directory key length 11", Config::foxpro, "FOXCUST.CDX", [](std::string& f) { f[12] = 0x0B; }, false,
     kRepairRecreated},
    {"CDX directory unreadable", Config::foxpro, "FOXCUST.CDX", [](std::string& f) { std::fill_n(f.begin() + 1024, 512, '\xEE'); },
     false, kRepairImpossible},
};

// Every tag of the file as a walk of record numbers, by tag name.
std::map<std::string, std::vector<uint32_t>> walks(DBIINDEX* index) {
  std::map<std::string, std::vector<uint32_t>> out;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<DBTGTAG*>(l);
    out[tag->name] = tagWalk(tag, true);
  }
  return out;
}

class Repair : public ::testing::TestWithParam<Broken> {};

TEST_P(Repair, RebuildsOrCreatesAgainOrRefuses) {
  const Broken& c = GetParam();
  bool fox = c.config == Config::foxpro;
  HookRecorder hooks;
  FixtureTable t(c.config);
  if (fox) t.copy({"FOXCUST.DBF", "FOXCUST.FPT"});
  else t.copy({"CUST.DBF", "CUST.DBT"});
  ASSERT_TRUE(t.open(fox ? "FOXCUST.DBF" : "CUST.DBF"));
  const std::string path = t.dir.path(c.file);
  // What the sound file holds, walked before the damage.
  std::string sound = readFile(fixturePath(c.file));
  writeFile(path, sound);
  DBIINDEX* index = dbIopen(t.data, path.c_str(), -1);
  ASSERT_NE(index, nullptr);
  auto want = walks(index);
  std::vector<CdxTagView> want_tags;
  if (fox) {
    ASSERT_TRUE(cdxTags(sound, &want_tags));
  }
  ASSERT_EQ(dbIclose(index), 0);

  std::string damaged = sound;
  c.damage(damaged);
  writeFile(path, damaged);
  index = dbIopen(t.data, path.c_str(), -1);
  EXPECT_EQ(index != nullptr, c.opens);
  if (index) {
    walks(index);  // meets the damage
    EXPECT_EQ(t.code.error_code, e_info);
  }
  EXPECT_GE(hooks.count(), 1u);
  dbUset_error(&t.code, 0);
  hooks.clear();

  int how = -1;
  DBIINDEX* repaired = dbIrepair(t.data, index, path.c_str(), nullptr, &how);
  EXPECT_EQ(how, c.how);
  if (c.how == kRepairImpossible) {
    EXPECT_EQ(repaired, nullptr);
    ASSERT_EQ(hooks.count(), 1u);
    EXPECT_NE(hooks.last().text.find("cannot be rebuilt"), std::string::npos) << hooks.last().text;
    EXPECT_NE(hooks.last().text.find(c.file), std::string::npos);
    EXPECT_EQ(readFile(path), damaged);
    dbUset_error(&t.code, 0);
    return;
  }
  ASSERT_NE(repaired, nullptr);
  EXPECT_EQ(hooks.count(), 0u) << hooks.last().text;
  EXPECT_EQ(walks(repaired), want);
  ASSERT_EQ(dbIclose(repaired), 0);
  // The file opens again and holds the tags it had, with their definitions.
  ASSERT_NE(index = dbIopen(t.data, path.c_str(), -1), nullptr);
  EXPECT_EQ(walks(index), want);
  if (fox) {
    std::vector<CdxTagView> tags;
    ASSERT_TRUE(cdxTags(readFile(path), &tags));
    ASSERT_EQ(tags.size(), want_tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
      EXPECT_EQ(tags[i].name, want_tags[i].name);
      EXPECT_EQ(tags[i].expr, want_tags[i].expr);
      EXPECT_EQ(tags[i].filter, want_tags[i].filter);
      EXPECT_EQ(tags[i].descending, want_tags[i].descending);
      EXPECT_EQ(tags[i].head.options, want_tags[i].head.options);
    }
  }
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Repair, ::testing::ValuesIn(kBroken), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

std::string shq(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// check --repair: a broken index is repaired and checked again; without
// --repair the same file is only reported.
TEST(RepairTool, CheckRepairRebuildsAndChecksAgain) {
  const char* tool = std::getenv("ZEPHOL_TOOL");
  if (!tool || !*tool) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  for (const char* f : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"}) copyFixture(f, dir);
  std::string ntx = readFile(dir.path("CUSTNAME.NTX"));
  dbBput16le(&ntx[dbBget32le(ntx.data() + 4)], 999);
  writeFile(dir.path("CUSTNAME.NTX"), ntx);
  std::string cdx = readFile(dir.path("FOXCUST.CDX"));
  cdx.resize(cdx.size() - 100);
  writeFile(dir.path("FOXCUST.CDX"), cdx);
  auto run = [&](const std::string& args, std::string* out) {
    std::string o = dir.path("out.txt");
    int rc = std::system((shq(tool) + " " + args + " >" + shq(o) + " 2>/dev/null").c_str());
    *out = readFile(o);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  std::string out;
  for (const char* pair : {"CUST.DBF CUSTNAME.NTX", "FOXCUST.DBF FOXCUST.CDX"}) {
    std::string table = pair, index = table.substr(table.find(' ') + 1);
    table.resize(table.find(' '));
    std::string args = "check " + shq(dir.path(table)) + " " + shq(dir.path(index));
    EXPECT_EQ(run(args, &out), 1) << pair;
    EXPECT_EQ(run(args + " --repair", &out), 0) << pair << out;
    EXPECT_NE(out.find(index == "CUSTNAME.NTX" ? "rebuilt from the table" : "created again from its stored key expressions"),
              std::string::npos) << out;
    EXPECT_NE(out.find("NAME: 60 keys in order"), std::string::npos) << out;
    EXPECT_EQ(run(args, &out), 0) << pair << out;
  }
}

}  // namespace
