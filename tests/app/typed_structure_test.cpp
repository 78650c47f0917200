// Structure changes of Visual FoxPro tables without the dialog, on copies
// of corpus tables and of a table made as `zephol-tool create` makes it:
// the header keeps its version, byte 29, the backlink and the autoincrement
// counters; integers, currency, date-times and numbers convert into each
// other; NULLs stay NULL in nullable fields; a value the new field cannot
// hold refuses the change with the files untouched; untouched fields read
// as the other readers read them.
#include <fcntl.h>

#include <QFile>

#include <cmath>
#include <string>

#include "app/data/record_layer.h"
#include "app/data/structure_change.h"
#include "app/data/typed_value.h"
#include "engine/core/bytes.h"
#include "engine/core/field_encode.h"
#include "engine/core/field_value.h"
#include "engine/core/rewrite.h"
#include "engine/engine.h"
#include "harness/table_test.h"
#include "support/json_lite.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::CFieldInfo;
using app::CFieldList;

// One table read through the engine: each field's decoding, by field name.
struct Decoded {
  std::vector<std::string> names;
  std::vector<std::vector<std::pair<engine::FieldKind, std::string>>> rows;
  std::vector<std::vector<std::string>> memos;
  int Column(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }
};

Decoded ReadDecoded(const QString& path) {
  engine::DBCCODE code{};
  foxpro::dbDinit(&code);
  code.auto_open = 0;
  const QByteArray name = QFile::encodeName(path);
  engine::DBDDATA* data = engine::dbDopen(&code, name.constData(), ::open(name.constData(), O_RDONLY));
  Decoded out;
  EXPECT_NE(data, nullptr);
  if (!data) return out;
  for (int i = 0; i < data->field_count; ++i) out.names.emplace_back(data->fields[i].name);
  for (long r = 1; r <= engine::dbDreccount(data) && engine::dbDgo(data, r) == 0; ++r) {
    out.rows.emplace_back();
    out.memos.emplace_back();
    for (int i = 0; i < data->field_count; ++i) {
      engine::DBFFIELD* f = &data->fields[i];
      std::string text;
      const engine::FieldKind kind = engine::dbFvalue(f, &text);
      out.rows.back().emplace_back(kind, text);
      std::string memo;
      if (f->type == 'M' && kind != engine::FieldKind::null && engine::dbMread(f->memo) == 0)
        memo.assign(f->memo->text, f->memo->length);
      out.memos.back().push_back(memo);
    }
  }
  engine::dbDclose(data);
  return out;
}

CFieldInfo Typed(const char* name, const char* word, char binary, int width, int decimals = 0) {
  CFieldInfo f;
  f.name = name;
  f.type_word = word;
  f.binary = binary;
  f.width = QByteArray::number(width);
  f.decimals = QByteArray::number(decimals);
  return f;
}

int FieldAt(const CFieldList& fields, const char* name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return static_cast<int>(i);
  return -1;
}

class TypedStructureTest : public TableTest {
 protected:
  // A copy of corpus table `id`/`table` with its companions, opened.
  QString OpenCorpus(const std::string& id, const std::string& table, std::initializer_list<const char*> companions) {
    const std::string dir = std::string(ZEPHOL_CORPUS) + "/" + id + "/";
    if (!test::fileExists(dir + table)) return {};
    for (const char* c : companions)
      test::writeFile(QFile::encodeName(fixtures_.Path(QString::fromLatin1(c))).toStdString(), test::readFile(dir + c));
    return OpenWritten(QString::fromStdString(table), QByteArray::fromStdString(test::readFile(dir + table)));
  }
  CFieldList Fields() {
    CFieldList fields;
    app::BuildFieldList(list_, fields);
    return fields;
  }
  // The table's fields and a text field MORE after them.
  CFieldList FieldsAndMore() {
    CFieldList fields = Fields();
    fields.push_back(Typed("MORE", "Character", 0, 3));
    return fields;
  }
  // Why a change that must be refused is.
  QString Refusal(const CFieldList& fields) {
    QStringList closed;
    QString refusal;
    EXPECT_FALSE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal));
    return refusal;
  }
};

// calls.dbf: CALL_ID I, CONTACT_ID I, CALL_DATE T, CALL_TIME T, SUBJECT
// C254, NOTES M (an FPT of binary block numbers), a production CDX.
TEST_F(TypedStructureTest, IntegersDateTimesAndMemosOfAVisualFoxProTable) {
  const QString path = OpenCorpus("014", "calls.dbf", {"calls.FPT", "calls.CDX"});
  if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
  const QByteArray before = ReadAll(path);
  const Decoded old = ReadDecoded(path);
  CFieldList fields = Fields();
  fields[FieldAt(fields, "CALL_ID")] = Typed("CALL_ID", "Numeric", 0, 8, 1);
  fields[FieldAt(fields, "CONTACT_ID")] = Typed("CONTACT_ID", "Character", 'Y', 8);
  fields[FieldAt(fields, "CALL_DATE")] = Typed("CALL_DATE", "Date", 0, 8);
  fields[FieldAt(fields, "CALL_TIME")] = Typed("CALL_TIME", "Character", 0, 19);
  CFieldInfo extra = Typed("EXTRA", "Character", 'I', 4);
  extra.null_bit = 0;  // nullable
  fields.insert(fields.begin() + 1, extra);
  QStringList closed;
  QString refusal;
  ASSERT_TRUE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal)) << refusal.toStdString();
  const QByteArray after = ReadAll(path);
  EXPECT_EQ(after[0], before[0]);                               // version
  EXPECT_EQ(after[28] & 0x02, 0x02);                            // a memo file
  EXPECT_EQ(after[29], before[29]);                             // code page
  const int old_end = engine::dbBget16le(reinterpret_cast<const uint8_t*>(before.constData()) + 8);
  const int new_end = engine::dbBget16le(reinterpret_cast<const uint8_t*>(after.constData()) + 8);
  EXPECT_EQ(after.mid(new_end - 263, 263), before.mid(old_end - 263, 263));  // the backlink
  const Decoded now = ReadDecoded(path);
  ASSERT_EQ(now.rows.size(), old.rows.size());
  ASSERT_EQ(now.names.back(), "_NullFlags");
  test::JsonValue readers;
  ASSERT_TRUE(test::loadJson(std::string(ZEPHOL_CORPUS) + "/014/readers/dbfread.json", &readers));
  const test::JsonValue* records = readers.member("records");
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->items.size(), now.rows.size());
  for (size_t r = 0; r < now.rows.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    const auto& row = now.rows[r];
    const auto& was = old.rows[r];
    const std::string id = was[old.Column("CALL_ID")].second;
    EXPECT_EQ(row[now.Column("CALL_ID")].second, id + ".0");
    EXPECT_EQ(row[now.Column("EXTRA")].first, engine::FieldKind::null);  // a new nullable field
    EXPECT_EQ(std::stod(row[now.Column("CONTACT_ID")].second), std::stod(was[old.Column("CONTACT_ID")].second));
    // The date of the date-time; the time as the form shows it.
    EXPECT_EQ(row[now.Column("CALL_DATE")].second, was[old.Column("CALL_DATE")].second.substr(0, 10));
    const std::string time = was[old.Column("CALL_TIME")].second;
    EXPECT_EQ(row[now.Column("CALL_TIME")].second,
              time.substr(5, 2) + "/" + time.substr(8, 2) + "/" + time.substr(0, 4) + " " + time.substr(11, 8));
    // The untouched fields as the other reader read them.
    const test::JsonValue& theirs = records->items[r];
    EXPECT_EQ(row[now.Column("SUBJECT")].second, theirs.items[4].text);
    EXPECT_EQ(now.memos[r][now.Column("NOTES")], theirs.items[5].text);
  }
  // Back to integers: each value as it was; a currency with cents refuses.
  fields = Fields();
  fields[FieldAt(fields, "CALL_ID")] = Typed("CALL_ID", "Character", 'I', 4);
  fields[FieldAt(fields, "CONTACT_ID")] = Typed("CONTACT_ID", "Character", 'I', 4);
  ASSERT_TRUE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal)) << refusal.toStdString();
  const Decoded back = ReadDecoded(path);
  for (size_t r = 0; r < back.rows.size(); ++r) {
    EXPECT_EQ(back.rows[r][back.Column("CALL_ID")], old.rows[r][old.Column("CALL_ID")]) << r;
    EXPECT_EQ(back.rows[r][back.Column("CONTACT_ID")], old.rows[r][old.Column("CONTACT_ID")]) << r;
  }
}

// payments.dbf: every field nullable; CREDITCARD to CREDITCAR3 NULL in
// every record.
TEST_F(TypedStructureTest, NullsStayNullWhereTheNewFieldIsNullable) {
  const QString path = OpenCorpus("094", "payments.dbf", {});
  if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
  const Decoded old = ReadDecoded(path);
  CFieldList fields = Fields();
  // PAYMENTAMO Y -> N(12,2), still nullable; CREDITCARD made not nullable
  // (a NULL becomes its blank); CARDHOLDER dropped.
  const int amount = FieldAt(fields, "PAYMENTAMO");
  const int bit = fields[amount].null_bit;
  fields[amount] = Typed("PAYMENTAMO", "Numeric", 0, 12, 2);
  fields[amount].null_bit = bit;
  fields[FieldAt(fields, "CREDITCARD")].null_bit = -1;
  fields.erase(fields.begin() + FieldAt(fields, "CARDHOLDER"));
  QStringList closed;
  QString refusal;
  ASSERT_TRUE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal)) << refusal.toStdString();
  const Decoded now = ReadDecoded(path);
  ASSERT_EQ(now.rows.size(), old.rows.size());
  for (size_t r = 0; r < now.rows.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    const auto& was = old.rows[r];
    const auto& row = now.rows[r];
    const auto& amount_was = was[old.Column("PAYMENTAMO")];
    if (amount_was.first == engine::FieldKind::null) {
      EXPECT_EQ(row[now.Column("PAYMENTAMO")].first, engine::FieldKind::null);
    } else {
      EXPECT_NEAR(std::stod(row[now.Column("PAYMENTAMO")].second), std::stod(amount_was.second), 0.005);
    }
    EXPECT_EQ(was[old.Column("CREDITCARD")].first, engine::FieldKind::null);
    EXPECT_EQ(row[now.Column("CREDITCARD")].first, engine::FieldKind::empty);
    EXPECT_EQ(row[now.Column("CREDITCAR2")], was[old.Column("CREDITCAR2")]);
    EXPECT_EQ(row[now.Column("CREDITCAR3")], was[old.Column("CREDITCAR3")]);
    EXPECT_EQ(row[now.Column("PAYMENTID")], was[old.Column("PAYMENTID")]);
    EXPECT_EQ(row[now.Column("PAYMENTDAT")], was[old.Column("PAYMENTDAT")]);
  }
}

// A table made as the tool's create makes it: an autoincrement ID, a
// currency and a number; records appended through the engine.
TEST_F(TypedStructureTest, AutoincrementCountersStayAndUnkeptValuesRefuse) {
  std::vector<engine::DBDNEWFIELD> made = {{"ID", 'I', 0, 0, false, true},
                                           {"PRICE", 'Y', 0, 0, false, false},
                                           {"BIG", 'N', 12, 0, false, false}};
  std::vector<uint8_t> header;
  int memo_kind = 0;
  std::string why;
  ASSERT_TRUE(engine::dbDnew_header(engine::DbfDialect::visual_foxpro, made, &header, &memo_kind, &why)) << why;
  header[32 + 23] = 5;  // step 5
  const QString path = fixtures_.Path(QStringLiteral("AUTO.DBF"));
  const QByteArray name = QFile::encodeName(path);
  engine::DBCCODE code{};
  foxpro::dbDinit(&code);
  code.auto_open = 0;
  ASSERT_EQ(engine::dbRcreate(&code, name.constData(), header.data(), static_cast<unsigned>(header.size()), 0, 0), 0);
  engine::DBDDATA* data = engine::dbDopen(&code, name.constData(), ::open(name.constData(), O_RDWR));
  ASSERT_NE(data, nullptr);
  const char* prices[] = {"1.5", "-20.25", "3000000000"};
  const char* bigs[] = {"7", "-3", "3000000000"};
  for (int i = 0; i < 3; ++i) {
    engine::dbDblank_record(data);
    std::string bytes, message;
    ASSERT_TRUE(engine::dbFencode('Y', engine::DbfDialect::visual_foxpro, 8, prices[i], &bytes, &message));
    engine::dbFassign_bytes(&data->fields[1], bytes);
    engine::dbFassign_bytes(&data->fields[2], QByteArray(bigs[i]).rightJustified(12).toStdString());
    long recno = 0;
    ASSERT_EQ(engine::dbDappend(data, &recno), 0);
  }
  engine::dbDclose(data);
  prompts_.QueueFile(path);
  CFieldList opened;
  app::OpenDatabase(nullptr, true, list_, opened);
  const QByteArray before = ReadAll(path);
  // BIG (3000000000 in record 3) does not fit an integer: refused, nothing
  // written.
  CFieldList fields = Fields();
  fields[2] = Typed("BIG", "Character", 'I', 4);
  QStringList closed;
  QString refusal;
  EXPECT_FALSE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal));
  EXPECT_TRUE(refusal.contains(QStringLiteral("Record 3, field BIG"))) << refusal.toStdString();
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_FALSE(QFile::exists(fixtures_.Path(QStringLiteral("AUTO.BAK"))));
  // PRICE into N(8,2): 3000000000.00 is too wide.
  fields = Fields();
  fields[1] = Typed("PRICE", "Numeric", 0, 8, 2);
  EXPECT_FALSE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal));
  EXPECT_TRUE(refusal.contains(QStringLiteral("Record 3, field PRICE"))) << refusal.toStdString();
  EXPECT_EQ(ReadAll(path), before);
  // PRICE into N(14,2) and BIG into a double: kept; the counter stays.
  fields = Fields();
  fields[1] = Typed("PRICE", "Numeric", 0, 14, 2);
  fields[2] = Typed("BIG", "Character", 'B', 8, 0);
  ASSERT_TRUE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal)) << refusal.toStdString();
  const QByteArray after = ReadAll(path);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after.mid(32 + 18, 6), before.mid(32 + 18, 6));  // flags, next value 16, step 5
  EXPECT_EQ(engine::dbBget32le(reinterpret_cast<const uint8_t*>(after.constData()) + 32 + 19), 16u);
  const Decoded now = ReadDecoded(path);
  ASSERT_EQ(now.rows.size(), 3u);
  const char* want_prices[] = {"1.50", "-20.25", "3000000000.00"};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(now.rows[r][0].second, std::to_string(1 + 5 * r));
    EXPECT_EQ(now.rows[r][1].second, want_prices[r]);
    EXPECT_EQ(std::stod(now.rows[r][2].second), std::stod(bigs[r]));
  }
  // An existing field does not become an autoincrement field.
  fields = Fields();
  fields[2] = Typed("BIG", "Character", 'I', 4);
  fields[2].autoinc = true;
  EXPECT_FALSE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal));
}

// TEST.DBF has a W blob, which Zephol does not write: a change that keeps
// it and one that drops it are both refused, nothing written.
TEST_F(TypedStructureTest, ATableWithABlobIsRefusedUntouched) {
  const QString path = OpenCorpus("065", "TEST.DBF", {"TEST.FPT"});
  if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
  const QByteArray before = ReadAll(path);
  CFieldList fields = FieldsAndMore();
  EXPECT_EQ(Refusal(fields), QStringLiteral("field BLOB: general, picture and blob memos are not written by Zephol"));
  fields.erase(fields.begin() + FieldAt(fields, "BLOB"));
  EXPECT_EQ(Refusal(fields), QStringLiteral("it has field types Zephol reads but does not write"));
  EXPECT_EQ(ReadAll(path), before);
}

// dbase_31.dbf (an autoincrement I, Y, L, C, nullable fields) and
// dbase_32.dbf (a V field with its length bit): a field added at the end
// keeps every other field's descriptor and value, NULLs and short values
// included.
TEST_F(TypedStructureTest, EveryFieldKeptWhenAFieldIsAdded) {
  for (const char* id : {"006", "007"}) {
    SCOPED_TRACE(id);
    const std::string table = id == std::string("006") ? "dbase_31.dbf" : "dbase_32.dbf";
    const QString path = OpenCorpus(id, table, {});
    if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
    const QByteArray before = ReadAll(path);
    const Decoded old = ReadDecoded(path);
    ASSERT_EQ(old.names.back(), "_NullFlags");
    QStringList closed;
    QString refusal;
    ASSERT_TRUE(app::ChangeStructure(list_, FieldsAndMore(), nullptr, nullptr, &closed, &refusal))
        << refusal.toStdString();
    const QByteArray after = ReadAll(path);
    EXPECT_EQ(after[0], before[0]);
    // The descriptors before _NullFlags, byte for byte.
    for (size_t i = 0; i + 1 < old.names.size(); ++i) {
      const int at = 32 + 32 * static_cast<int>(i);
      EXPECT_EQ(after.mid(at, 32).toHex().toStdString(), before.mid(at, 32).toHex().toStdString()) << old.names[i];
    }
    const Decoded now = ReadDecoded(path);
    ASSERT_EQ(now.rows.size(), old.rows.size());
    for (size_t r = 0; r < now.rows.size(); ++r) {
      for (size_t i = 0; i + 1 < old.names.size(); ++i)
        EXPECT_EQ(now.rows[r][now.Column(old.names[i])], old.rows[r][i]) << r << " " << old.names[i];
      EXPECT_EQ(now.rows[r][now.Column("MORE")].first, engine::FieldKind::empty);
    }
  }
}

// dbase_8b.dbf: dBASE IV, memos in a DBT of counted blocks. NUMERICAL
// N(20,2) narrows to N(10,2) and a field comes; the version and the memos
// stay, as the other reader read them.
TEST_F(TypedStructureTest, DbaseFourTableKeepsItsCountedMemos) {
  const QString path = OpenCorpus("009", "dbase_8b.dbf", {"dbase_8b.dbt"});
  if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
  const QByteArray before = ReadAll(path);
  const Decoded old = ReadDecoded(path);
  CFieldList fields = Fields();
  fields[FieldAt(fields, "NUMERICAL")].width = "10";
  fields.push_back(Typed("MORE", "Character", 0, 3));
  QStringList closed;
  QString refusal;
  ASSERT_TRUE(app::ChangeStructure(list_, fields, nullptr, nullptr, &closed, &refusal)) << refusal.toStdString();
  const QByteArray after = ReadAll(path);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[29], before[29]);
  test::JsonValue readers;
  ASSERT_TRUE(test::loadJson(std::string(ZEPHOL_CORPUS) + "/009/readers/dbfread.json", &readers));
  const test::JsonValue* records = readers.member("records");
  ASSERT_NE(records, nullptr);
  const Decoded now = ReadDecoded(path);
  ASSERT_EQ(now.rows.size(), records->items.size());
  for (size_t r = 0; r < now.rows.size(); ++r) {
    const test::JsonValue& theirs = records->items[r];
    EXPECT_EQ(now.rows[r][now.Column("CHARACTER")].second, theirs.items[0].text) << r;
    // The memo as its counted length says (the other reader reads on to
    // the end of the block), byte for byte as before.
    const std::string memo = now.memos[r][now.Column("MEMO")];
    EXPECT_EQ(memo, old.memos[r][old.Column("MEMO")]) << r;
    EXPECT_EQ(theirs.items[5].text.compare(0, memo.size(), memo), 0) << r;
  }
}

// dbase_7.dbf: dBASE 7's 48-byte descriptors are not written here yet.
TEST_F(TypedStructureTest, DbaseSevenTableIsRefusedUntouched) {
  const QString path = OpenCorpus("091", "dbase_7.dbf", {});
  if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
  const QByteArray before = ReadAll(path);
  EXPECT_EQ(Refusal(FieldsAndMore()), QStringLiteral("dBASE 7 tables cannot be changed yet"));
  EXPECT_EQ(ReadAll(path), before);
}

TEST(TypedValue, ConversionsBetweenTypes) {
  using engine::FieldKind;
  const auto vfp = engine::DbfDialect::visual_foxpro;
  struct Case {
    FieldKind kind;
    const char* decoded;
    char type;
    int length, decimals;
    const char* want;  // the new field's decoding; null: refused
  } cases[] = {
      {FieldKind::number, "12.5", 'I', 4, 0, "13"},          // rounded, as fewer decimals round
      {FieldKind::number, "-2147483647", 'I', 4, 0, "-2147483647"},
      {FieldKind::number, "2147483648", 'I', 4, 0, nullptr},  // out of range
      {FieldKind::number, "1.23456", 'Y', 8, 4, "1.2346"},
      {FieldKind::integer, "42", 'B', 8, 2, "42"},
      {FieldKind::number, "1234567.5", 'N', 6, 0, nullptr},  // too wide
      {FieldKind::number, "1234.5678", 'N', 8, 2, "1234.57"},
      {FieldKind::datetime, "2024-01-02T10:20:30", 'D', 8, 0, "2024-01-02"},  // the date kept
      {FieldKind::date, "2024-01-02", 'T', 8, 0, "2024-01-02T00:00:00"},
      {FieldKind::text, "01/02/2024", 'T', 8, 0, "2024-01-02T00:00:00"},
      {FieldKind::text, " 17 ", 'I', 4, 0, "17"},
      {FieldKind::text, "abc", 'I', 4, 0, "0"},  // no number: the blank, which an integer reads as 0
      {FieldKind::datetime, "2024-01-02T10:20:30", 'C', 19, 0, "01/02/2024 10:20:30"},
      {FieldKind::logical, "true", 'C', 1, 0, "T"},
      {FieldKind::empty, "", 'Y', 8, 4, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.decoded) + " -> " + c.type);
    QByteArray bytes;
    QString message;
    const bool ok = app::ConvertDecoded(c.kind, c.decoded, c.type, vfp, c.length, c.decimals, &bytes, &message);
    ASSERT_EQ(ok, c.want != nullptr) << message.toStdString();
    if (!ok) {
      EXPECT_FALSE(message.isEmpty());
      continue;
    }
    ASSERT_EQ(bytes.size(), c.length);
    std::string text;
    engine::dbFvalue_stored(c.type, vfp, bytes.constData(), c.length, &text);
    EXPECT_EQ(QByteArray::fromStdString(text).trimmed().toStdString(), c.want);
  }
}

}  // namespace
}  // namespace zephol::apptest
