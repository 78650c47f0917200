// Creating tables and changing their structure without the dialog: every
// carried-over value checked field by field against the fixture's expected
// dump, memos by length and MD5, both configurations; the conversions
// between text, numbers and dates as a table of cases; new tables of every
// field type in both configurations.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "app/data/field_text.h"
#include "app/data/record_layer.h"
#include "app/data/structure_change.h"
#include "app/data/work_area.h"
#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "harness/app_harness.h"
#include "support/expected.h"
#include "support/md5.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::CFieldInfo;
using app::CFieldList;
using engine::Config;

CFieldInfo Field(const char* name, const char* type, int width, int decimals = 0) {
  CFieldInfo f;
  f.name = name;
  f.type_word = type;
  f.width = QByteArray::number(width);
  f.decimals = QByteArray::number(decimals);
  return f;
}

// One record of a table read through the engine: fields as stored, memo
// texts by field number.
struct Row {
  char flag;
  std::vector<std::string> values;
  std::vector<std::string> memos;
};

std::vector<Row> ReadTable(Config config, const QString& path) {
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, config);
  code.auto_open = 0;
  const QByteArray name = QFile::encodeName(path);
  engine::DBDDATA* data = engine::dbDopen(&code, name.constData(), ::open(name.constData(), O_RDWR));
  std::vector<Row> rows;
  if (!data) return rows;
  for (long r = 1; r <= engine::dbDreccount(data); ++r) {
    if (engine::dbDgo(data, r) != 0) break;
    Row row{data->record[0], {}, {}};
    for (int i = 0; i < data->field_count; ++i) {
      engine::DBFFIELD* f = &data->fields[i];
      row.values.emplace_back(engine::dbFptr(f), f->length);
      if (f->type == 'M' && engine::dbMread(f->memo) == 0) row.memos.emplace_back(f->memo->text, f->memo->length);
      else row.memos.emplace_back();
    }
    rows.push_back(row);
  }
  engine::dbDclose(data);
  return rows;
}

std::string Number(const std::string& stored, int width, int decimals) {
  QByteArray t = QByteArray::fromStdString(stored).trimmed();
  if (t.isEmpty()) return std::string(static_cast<size_t>(width), ' ');
  return QByteArray::number(t.toDouble(), 'f', decimals).rightJustified(width).toStdString();
}

std::string Fit(const std::string& s, int width) {
  return QByteArray::fromStdString(s).leftJustified(width, ' ', true).toStdString();
}

class StructureChangeTest : public ::testing::Test {
 protected:
  QString Open(const std::string& table, std::initializer_list<const char*> companions) {
    return OpenFixtureTable(prompts_, fixtures_, list_, table, companions);
  }
  test::ExpectedTable Expected(const std::string& table) {
    auto expected = test::loadExpectedTable(test::expectedPath(table));
    EXPECT_TRUE(expected);
    return expected ? *expected : test::ExpectedTable{};
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  app::CWorkAreaList list_;
};

// Insert, widen, narrow, rename, retype N -> N and D -> C, delete, memo
// kept; then the date back from text. Deletion marks stay.
void ChangeAndCheck(app::CWorkAreaList& list, Config config, const QString& path, const test::ExpectedTable& want) {
  const QByteArray before = ReadAll(path);
  const CFieldList fields = {Field("ID", "Character", 5),  Field("NAME", "Character", 25),
                             Field("TOWN", "Character", 5), Field("AGE", "Numeric", 5, 1),
                             Field("DUE", "Character", 10), Field("PAID", "Logical", 1),
                             Field("NOTES", "Memo", 10)};
  const std::vector<QByteArray> origins = {"", "", "CITY", "", "", "", ""};
  QStringList closed;
  int last = -1;
  ASSERT_TRUE(app::ChangeStructure(list, fields, &origins, [&](int p) { last = p; }, &closed));
  EXPECT_EQ(last, 100);
  EXPECT_EQ(list.record_count, 60);
  const QByteArray after = ReadAll(path);
  EXPECT_EQ(after[0], before[0]);    // version (memo kept)
  if (before[28] == '\0') {
    EXPECT_EQ(after[28], '\0');  // no production index appears
  }
  EXPECT_EQ(after[29], before[29]);  // code page
  EXPECT_EQ(ReadAll(QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + ".BAK"), before);
  std::vector<Row> rows = ReadTable(config, path);
  ASSERT_EQ(rows.size(), want.records.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const test::ExpectedRecord& old = want.records[r];
    const Row& row = rows[r];
    SCOPED_TRACE("record " + std::to_string(old.recno));
    EXPECT_EQ(row.flag, old.flag);
    EXPECT_EQ(row.values[0], "     ");
    EXPECT_EQ(row.values[1], Fit(old.values[0], 25));
    EXPECT_EQ(row.values[2], old.values[1].substr(0, 5));
    EXPECT_EQ(row.values[3], Number(old.values[2], 5, 1));
    const std::string& due = old.values[4];
    EXPECT_EQ(row.values[4], due == "        " ? std::string(10, ' ')
                                                : due.substr(4, 2) + "/" + due.substr(6, 2) + "/" + due.substr(0, 4));
    EXPECT_EQ(row.values[5], old.values[5]);
    EXPECT_EQ(row.memos[6].size(), old.memos[6].length);
    EXPECT_EQ(test::md5Hex(row.memos[6]), old.memos[6].md5);
  }
  // Back: the text becomes the date it was, the number text; then the
  // text the number it was.
  CFieldList back = fields;
  back[4] = Field("DUE", "Date", 8);
  back[3] = Field("AGE", "Character", 6);
  back.erase(back.begin());
  ASSERT_TRUE(app::ChangeStructure(list, back, nullptr, nullptr, &closed));
  rows = ReadTable(config, path);
  ASSERT_EQ(rows.size(), want.records.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].values[3], want.records[r].values[4]) << r;
    const QByteArray age = QByteArray::fromStdString(Number(want.records[r].values[2], 5, 1)).trimmed();
    EXPECT_EQ(rows[r].values[2], Fit(age.toStdString(), 6)) << r;
    EXPECT_EQ(test::md5Hex(rows[r].memos[5]), want.records[r].memos[6].md5) << r;
  }
  back[2] = Field("AGE", "Numeric", 3);
  ASSERT_TRUE(app::ChangeStructure(list, back, nullptr, nullptr, &closed));
  rows = ReadTable(config, path);
  ASSERT_EQ(rows.size(), want.records.size());
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r].values[2], want.records[r].values[2]) << r;
}

TEST_F(StructureChangeTest, ClipperTableCarriesEveryValue) {
  const QString path = Open("CUST.DBF", {"CUST.DBT", "CUSTNAME.NTX"});
  prompts_.QueueFile(fixtures_.Path(QStringLiteral("CUSTNAME.NTX")));
  const app::ChosenIndex chosen = app::ChooseIndexFile(nullptr, list_, true);
  ASSERT_TRUE(list_.OpenIndexFile(chosen.path, chosen.handle, true));
  ChangeAndCheck(list_, Config::clipper, path, Expected("CUST.DBF"));
  // The index no longer fits the table: closed, its file left alone.
  EXPECT_TRUE(list_.indexes->empty());
  EXPECT_TRUE(QFile::exists(fixtures_.Path(QStringLiteral("CUSTNAME.NTX"))));
  EXPECT_TRUE(QFile::exists(fixtures_.Path(QStringLiteral("CUST.TBK"))));
}

TEST_F(StructureChangeTest, FoxProTableKeepsItsHeaderBytes) {
  const QString path = Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  ChangeAndCheck(list_, Config::foxpro, path, Expected("FOXCUST.DBF"));
  // AMOUNT is gone, so the production index (which has a tag on it) no
  // longer belongs to the table.
  EXPECT_EQ(ReadAll(path)[28], '\0');
}

TEST_F(StructureChangeTest, ProductionIndexRebuiltWhenItsFieldsStay) {
  const QString path = Open("FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  CFieldList fields;
  app::BuildFieldList(list_, fields);
  fields.insert(fields.begin() + 2, Field("EXTRA", "Numeric", 6, 2));
  QStringList closed;
  ASSERT_TRUE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed));
  EXPECT_TRUE(closed.isEmpty());
  EXPECT_EQ(ReadAll(path)[28], '\1');
  engine::DBCCODE code{};
  foxpro::dbDinit(&code);
  code.auto_open = 0;
  const QByteArray name = QFile::encodeName(path);
  engine::DBDDATA* data = engine::dbDopen(&code, name.constData(), ::open(name.constData(), O_RDWR));
  ASSERT_NE(data, nullptr);
  const QByteArray cdx = QFile::encodeName(fixtures_.Path(QStringLiteral("FOXCUST.CDX")));
  engine::DBIINDEX* index = engine::dbIopen(data, cdx.constData(), -1);
  ASSERT_NE(index, nullptr);
  engine::DBTGTAG* tag = engine::dbIfirst_tag(index);
  long keys = 0;
  for (; tag; tag = engine::dbDtag_next(data, tag))
    if (std::string(tag->name) == "NAME" && engine::dbTgtop(tag) == 0)
      for (keys = 1; engine::dbTgskip(tag, 1) == 1;) ++keys;
  EXPECT_EQ(keys, 60);
  engine::dbDclose(data);
}

TEST(FieldConversion, TextNumbersAndDates) {
  test::HookRecorder hooks;
  hooks.setLocalTime(engine::LocalTime{2026, 12, 25, 12, 0, 0});
  struct Case {
    char from;
    const char* value;
    char to;
    int width;
    int decimals;
    const char* want;
  } cases[] = {
      {'C', "01/02/24  ", 'D', 8, 0, "20240102"},   // two-digit year within the window
      {'C', "01/02/80", 'D', 8, 0, "19800102"},
      {'C', "12/31/1999", 'D', 8, 0, "19991231"},
      {'C', "20240102  ", 'D', 8, 0, "20240102"},
      {'C', "02/30/2024", 'D', 8, 0, "        "},   // no such day
      {'C', "soon", 'D', 8, 0, "        "},
      {'D', "20240102", 'C', 8, 0, "20240102"},
      {'D', "20240102", 'C', 12, 0, "01/02/2024  "},
      {'D', "        ", 'C', 10, 0, "          "},
      {'D', "20240102", 'C', 4, 0, "2024"},
      {'N', "  12.50", 'C', 6, 0, "12.50 "},
      {'C', " 3.5  ", 'N', 6, 2, "  3.50"},
      {'C', "abc", 'N', 4, 0, "    "},
      {'N', "  -1.25", 'N', 8, 3, "  -1.250"},
      {'N', "      ", 'N', 4, 0, "    "},
      {'C', "T", 'L', 1, 0, "T"},
      {'C', "x", 'L', 1, 0, " "},
      {'L', "F", 'C', 3, 0, "F  "},
      {'C', "abcdef", 'C', 3, 0, "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::ConvertFieldValue(c.from, c.value, c.to, c.width, c.decimals), QByteArray(c.want))
        << c.from << " " << c.value << " -> " << c.to;
  }
}

TEST(NewTable, EveryFieldTypeInBothConfigurations) {
  test::HookRecorder hooks;
  test::TempDir dir;
  const CFieldList fields = {Field("NAME", "Character", 300), Field("AMOUNT", "Numeric", 10, 2),
                             Field("PAID", "Logical", 1), Field("DUE", "Date", 8), Field("NOTES", "Memo", 10)};
  struct Case {
    Config config;
    const char* table;
    const char* memo;
    uint8_t version;
    bool fpt;
  } cases[] = {{Config::clipper, "NEWC.DBF", "NEWC.DBT", 0x83, false},
               {Config::foxpro, "NEWF.DBF", "NEWF.FPT", 0xF5, true}};
  for (const Case& c : cases) {
    const QString path = QString::fromStdString(dir.path(c.table));
    ASSERT_TRUE(app::CreateTable(path, fields, c.config));
    const QByteArray bytes = ReadAll(path);
    auto* h = reinterpret_cast<const uint8_t*>(bytes.constData());
    EXPECT_EQ(h[0], c.version);
    EXPECT_EQ(engine::dbBget32le(h + 4), 0u);
    EXPECT_EQ(engine::dbBget16le(h + 8), 32 * 5 + 33);
    EXPECT_EQ(engine::dbBget16le(h + 10), 1 + 300 + 10 + 1 + 8 + 10);
    EXPECT_EQ(h[32 + 16], 44);  // C(300): low byte, then high byte
    EXPECT_EQ(h[32 + 17], 1);
    EXPECT_EQ(h[64 + 16], 10);  // N(10,2)
    EXPECT_EQ(h[64 + 17], 2);
    EXPECT_EQ(bytes.size(), 32 * 5 + 33 + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    const QByteArray memo = ReadAll(QString::fromStdString(dir.path(c.memo)));
    auto* m = reinterpret_cast<const uint8_t*>(memo.constData());
    ASSERT_GE(memo.size(), 512);
    if (c.fpt) {
      const int bs = engine::dbBget16be(m + 6);
      EXPECT_GT(bs, 0);
      EXPECT_EQ(static_cast<long>(engine::dbBget32be(m)) * bs, static_cast<long>(memo.size()));
    } else {
      EXPECT_EQ(engine::dbBget32le(m), 1u);
    }
    // The engine opens it, memo file and all.
    engine::DBCCODE code{};
    engine::dbDinit_config(&code, c.config);
    code.auto_open = 0;
    const QByteArray name = QFile::encodeName(path);
    engine::DBDDATA* data = engine::dbDopen(&code, name.constData(), ::open(name.constData(), O_RDWR));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->field_count, 5);
    EXPECT_GE(data->memo.file.handle, 0);
    engine::dbDclose(data);
  }
  // Records longer than a table can hold are refused, nothing written.
  const QString wide = QString::fromStdString(dir.path("WIDE.DBF"));
  EXPECT_FALSE(app::CreateTable(wide, {Field("A", "Character", 64000), Field("B", "Character", 2000)}, Config::clipper));
  EXPECT_FALSE(QFile::exists(wide));
  // Without memo fields: version 0x03, no memo file.
  const QString plain = QString::fromStdString(dir.path("PLAIN.DBF"));
  ASSERT_TRUE(app::CreateTable(plain, {Field("CODE", "Character", 4)}, Config::foxpro));
  EXPECT_EQ(ReadAll(plain)[0], '\x03');
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.path("PLAIN.FPT"))));
}

}  // namespace
}  // namespace zephol::apptest
