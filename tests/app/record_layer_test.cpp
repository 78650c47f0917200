// The record layer: field lists, records and memos as text, the stored and
// display forms of fields, the deletion mark, and damaged files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "app/data/dbf_layout.h"
#include "app/data/field_text.h"
#include "app/data/record_layer.h"
#include "app/data/record_writer.h"
#include "app/data/work_area.h"
#include "app/platform/cfile.h"
#include "harness/app_harness.h"
#include "support/expected.h"
#include "support/md5.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::CFieldList;
using app::CWorkAreaList;

// Opens a table of the fixture directory as the current work area.
void OpenTable(ScriptedPrompts& prompts, CWorkAreaList& list, CFieldList& fields, const QString& path) {
  prompts.QueueFile(path);
  app::OpenDatabase(nullptr, true, list, fields);
  ASSERT_TRUE(list.HasCurrent()) << path.toStdString();
}

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

class RecordLayerTest : public ::testing::Test {
 protected:
  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  CWorkAreaList list_;
  CFieldList fields_;
};

class RecordLayerFixtures : public RecordLayerTest, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// Both memo formats read through the engine's memo layer: the DBT of a
// Clipper table, the FPT of a FoxPro one.
TEST_P(RecordLayerFixtures, FieldListAndEveryRecordReadAsTheFixtureHolds) {
  const auto [table, memo_file] = GetParam();
  const QString path = fixtures_.Copy(table);
  fixtures_.Copy(memo_file);
  OpenTable(prompts_, list_, fields_, path);
  std::string error;
  const auto expected = test::loadExpectedTable(test::expectedPath(table), &error);
  ASSERT_TRUE(expected) << error;
  ASSERT_EQ(fields_.size(), expected->fields.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    const auto& want = expected->fields[i];
    EXPECT_EQ(fields_[i].name, Bytes(want.name));
    EXPECT_EQ(fields_[i].type(), want.type);
    EXPECT_EQ(fields_[i].width_value(), want.length) << want.name;
    EXPECT_EQ(fields_[i].decimals_value(), want.decimals) << want.name;
  }
  EXPECT_EQ(list_.record_count, expected->header_count);

  for (const auto& record : expected->records) {
    list_.current_record = static_cast<int32_t>(record.recno);
    ASSERT_EQ(app::LoadCurrentRecord(list_, fields_), QString()) << record.recno;
    EXPECT_EQ(app::IsCurrentDeleted(list_), record.flag == '*') << record.recno;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const QByteArray stored = Bytes(record.values[i]);
      const char type = expected->fields[i].type;
      if (type == 'M') {
        EXPECT_EQ(fields_[i].value, QByteArray("memo"));
        const auto& memo = record.memos[i];
        EXPECT_EQ(static_cast<unsigned long>(fields_[i].memo.size()), memo.length) << record.recno;
        EXPECT_EQ(test::md5Hex(fields_[i].memo.constData(), static_cast<size_t>(fields_[i].memo.size())), memo.md5)
            << record.recno;
      } else if (type == 'D') {
        EXPECT_EQ(fields_[i].value, stored.mid(4, 2) + '/' + stored.mid(6, 2) + '/' + stored.mid(0, 4));
        EXPECT_EQ(fields_[i].stored, stored);
        // Left as shown, a date goes back exactly as it was stored.
        EXPECT_EQ(app::StoredValue(fields_[i]), stored) << record.recno;
      } else {
        EXPECT_EQ(fields_[i].value, stored) << record.recno << " " << expected->fields[i].name;
      }
    }
  }
  // One past the last record is a new record: blank values.
  list_.current_record = list_.record_count + 1;
  app::LoadCurrentRecord(list_, fields_);
  EXPECT_EQ(fields_[0].value, QByteArray(20, ' '));
  EXPECT_EQ(fields_[4].value, QByteArray("  /  /    "));
}

INSTANTIATE_TEST_SUITE_P(BothMemoFormats, RecordLayerFixtures,
                         ::testing::Values(std::make_pair("CUST.DBF", "CUST.DBT"),
                                           std::make_pair("FOXCUST.DBF", "FOXCUST.FPT")));

TEST(FieldTextTest, StoredAndDisplayForms) {
  struct Case {
    int width;
    bool to_stored;
    char type;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {8, false, 'D', "19951231", "12/31/1995"},
      {8, false, 'D', "        ", "  /  /    "},
      {8, true, 'D', "  /  /    ", "        "},
      {8, true, 'D', "12/31/1995", "19951231"},
      {10, false, 'M', "        12", "memo"},
      {10, true, 'M', "memo", ""},
      {10, false, 'N', "   -12.50", "   -12.50"},
      {1, false, 'L', "T", "T"},
      {5, false, 'C', "abcdefgh", "abcde"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::FieldToText(c.width, c.to_stored, c.type, c.text), QByteArray(c.want)) << c.text;
  }
}

TEST(FieldTextTest, TypedYearsGoIntoAWindowAndUnchangedDatesKeepTheirCentury) {
  test::HookRecorder hooks;
  hooks.setLocalTime(engine::LocalTime{2026, 6, 1, 12, 0, 0});
  struct Case {
    const char* display;
    const char* stored_before;  // the field as read, or "" for a new record
    const char* want;
  };
  const Case cases[] = {
      {"12/31/05", "", "20051231"},
      {"12/31/95", "", "19951231"},
      {"01/02/76", "", "19760102"},
      {"01/02/75", "", "20750102"},
      {"12/31/1905", "19051231", "19051231"},  // shown with its century, kept as stored
      {"12/31/2005", "20051231", "20051231"},
      {"01/01/06", "20051231", "20060101"},     // changed, two digits: windowed
      {"01/01/1806", "20051231", "18060101"},   // four digits: as typed
      {"  /  /    ", "20051231", "        "},
  };
  for (const Case& c : cases) {
    const QByteArray before(c.stored_before);
    EXPECT_EQ(app::FieldToText(8, true, 'D', c.display, before.isEmpty() ? nullptr : &before), QByteArray(c.want))
        << c.display << " " << c.stored_before;
  }
}

TEST(FieldTextTest, OnlyRealDatesAreDates) {
  test::HookRecorder hooks;
  hooks.setLocalTime(engine::LocalTime{2026, 6, 1, 12, 0, 0});
  struct Case {
    const char* display;
    bool valid;
    const char* stored;
  };
  const Case cases[] = {
      {"02/29/2024", true, "20240229"}, {"02/29/2023", false, ""}, {"02/30/2024", false, ""},
      {"02/29/2000", true, "20000229"}, {"02/29/1900", false, ""}, {"13/01/2024", false, ""},
      {"00/10/2024", false, ""},        {"12/  /2024", false, ""}, {"12/31/999 ", false, ""},
      {"  /  /    ", true, "        "}, {"07/04/76  ", true, "19760704"}, {"1x/01/2024", false, ""},
  };
  for (const Case& c : cases) {
    QByteArray stored;
    EXPECT_EQ(app::ParseDisplayDate(c.display, &stored), c.valid) << c.display;
    if (c.valid) {
      EXPECT_EQ(stored, QByteArray(c.stored)) << c.display;
    }
  }
}

TEST(FieldTextTest, BlankValuesOfANewRecord) {
  struct Case {
    char type;
    int width;
    int decimals;
    const char* want;
  };
  const Case cases[] = {
      {'D', 8, 0, "  /  /    "}, {'L', 1, 0, "F"},       {'M', 10, 0, "memo"},
      {'N', 8, 2, "    0.00"}, {'N', 3, 0, "  0"},     {'N', 10, 2, "      0.00"},
      {'C', 4, 0, "    "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::BlankValue(c.type, c.width, c.decimals), QByteArray(c.want)) << c.type << c.width;
  }
}

// A table written here: one C(300) field, one N(8,2), two records.
QByteArray WideTable() {
  QByteArray t(32, '\0');
  t[0] = 0x03;
  t[1] = 126; t[2] = 1; t[3] = 1;
  t[4] = 2;                                // two records
  const int header = 32 + 2 * 32 + 1, record = 1 + 300 + 8;
  t[8] = static_cast<char>(header & 0xFF); t[9] = static_cast<char>(header >> 8);
  t[10] = static_cast<char>(record & 0xFF); t[11] = static_cast<char>(record >> 8);
  QByteArray wide(32, '\0');
  wide.replace(0, 4, "WIDE");
  wide[11] = 'C'; wide[16] = 44; wide[17] = 1;  // 300
  QByteArray amount(32, '\0');
  amount.replace(0, 6, "AMOUNT");
  amount[11] = 'N'; amount[16] = 8; amount[17] = 2;
  t += wide + amount + '\r';
  t += ' ' + QByteArray(299, 'x') + 'y' + QByteArray("   12.50");
  t += '*' + QByteArray(300, 'z') + QByteArray("   -1.00");
  t += '\x1a';
  return t;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST_F(RecordLayerTest, ACharacterFieldWiderThan255) {
  const QString path = fixtures_.Path(QStringLiteral("WIDE.DBF"));
  WriteFile(path, WideTable());
  OpenTable(prompts_, list_, fields_, path);
  ASSERT_EQ(fields_.size(), 2u);
  EXPECT_EQ(fields_[0].width, QByteArray("300"));
  EXPECT_EQ(fields_[0].type_word, QByteArray("Character"));
  EXPECT_EQ(fields_[1].type_word, QByteArray("Numeric"));
  list_.current_record = 1;
  app::ReadRecord(list_, fields_);
  EXPECT_EQ(fields_[0].value, QByteArray(299, 'x') + 'y');
  EXPECT_EQ(fields_[1].value, QByteArray("   12.50"));
}

TEST_F(RecordLayerTest, DeleteAndRecallChangeExactlyTheDeletionByte) {
  const QString path = fixtures_.Path(QStringLiteral("WIDE.DBF"));
  WriteFile(path, WideTable());
  OpenTable(prompts_, list_, fields_, path);
  const QByteArray original = ReadAll(path);
  const long long mark1 = 32 + 64 + 1, mark2 = mark1 + 309;

  EXPECT_TRUE(app::SetDeletionMark(list_, 1, false).ok());  // not deleted: nothing written
  EXPECT_EQ(ReadAll(path), original);
  EXPECT_TRUE(app::ToggleDeletionMark(list_, 1).ok());
  QByteArray want = original;
  want[mark1] = '*';
  EXPECT_EQ(ReadAll(path), want);
  list_.current_record = 1;
  EXPECT_TRUE(app::IsCurrentDeleted(list_));
  EXPECT_TRUE(app::SetDeletionMark(list_, 1, true).ok());  // already deleted: nothing written
  EXPECT_EQ(ReadAll(path), want);

  list_.current_record = 2;
  EXPECT_TRUE(app::IsCurrentDeleted(list_));
  EXPECT_TRUE(app::ToggleDeletionMark(list_, 2).ok());
  want[mark2] = ' ';
  EXPECT_EQ(ReadAll(path), want);

  // A record outside the table is an error and writes nothing.
  for (int32_t recno : {0, -1, 3, 1000000}) {
    EXPECT_FALSE(app::SetDeletionMark(list_, recno, true).ok()) << recno;
    list_.current_record = recno;
    app::ReadError error;
    EXPECT_FALSE(app::IsCurrentDeleted(list_, &error));
    EXPECT_FALSE(error.isEmpty());
  }
  EXPECT_EQ(ReadAll(path), want);
}

TEST_F(RecordLayerTest, MemoBlocksThatAreBlankOrZeroGiveNoText) {
  const QString path = fixtures_.Copy("CUST.DBF");
  fixtures_.Copy("CUST.DBT");
  OpenTable(prompts_, list_, fields_, path);
  for (const char* block : {"          ", "         0", "", "abc"}) {
    QByteArray text = "x";
    EXPECT_EQ(app::ReadMemoText(list_, block, &text), QString()) << block;
    EXPECT_TRUE(text.isEmpty()) << block;
  }
  // A block beyond the file is the engine's error, not an empty memo.
  for (const char* block : {"   9999999", "99999999999999999999"}) {
    QByteArray text;
    EXPECT_FALSE(app::ReadMemoText(list_, block, &text).isEmpty()) << block;
  }
}

TEST(DamagedTableTest, TheLayoutOfADamagedHeaderIsAnError) {
  // A header claiming many descriptors and long records, cut short.
  QByteArray t(40, '\0');
  t[0] = 0x03;
  t[4] = static_cast<char>(0xFF); t[5] = static_cast<char>(0xFF); t[6] = static_cast<char>(0xFF); t[7] = 0x7F;
  t[8] = static_cast<char>(0xFF); t[9] = static_cast<char>(0xFF);
  t[10] = static_cast<char>(0xFF); t[11] = static_cast<char>(0xFF);
  t.replace(32, 4, "NAME");
  QByteArray short_header = t.left(20);
  for (const QByteArray& bytes : {t, short_header, QByteArray()}) {
    const app::TableLayout layout = app::DecodeTableLayout(bytes);
    EXPECT_FALSE(layout.valid);
    EXPECT_EQ(layout.error, QStringLiteral("File is not a Data File"));
    EXPECT_EQ(layout.reason, QStringLiteral("The header is cut short"));  // each has fewer bytes than it says
    EXPECT_TRUE(layout.fields.empty());
    EXPECT_TRUE(app::SplitRecord(layout, QByteArray(100, ' ')).empty());
  }
}

TEST(DamagedTableTest, TheEngineAndTheApplicationReadOneLayout) {
  const QByteArray wide = WideTable();
  const app::TableLayout layout = app::DecodeTableLayout(wide);
  ASSERT_TRUE(layout.valid);
  ASSERT_EQ(layout.fields.size(), 2u);
  EXPECT_EQ(layout.fields[0].length, 300);
  EXPECT_EQ(layout.fields[1].offset, 301);
  EXPECT_EQ(layout.record_length, 309);
  EXPECT_EQ(engine::dbDrecords(wide.size(), layout.head.header_length, layout.record_length), 2);
  // A trailing part of a record does not count.
  EXPECT_EQ(engine::dbDrecords(wide.size() + 100, layout.head.header_length, layout.record_length), 2);
}

// A table whose memo file is missing says so as it opens (in either
// configuration) and is only read, so that no Save finds it out later; the
// file is left as it was.
TEST_F(RecordLayerTest, AMissingMemoFileIsReportedOnOpenAndTheTableIsOnlyRead) {
  for (const char* table : {"CUST.DBF", "FOXCUST.DBF"}) {
    SCOPED_TRACE(table);
    const QString path = fixtures_.Copy(table);
    const QByteArray before = ReadAll(path);
    const QString memo = QString::fromLatin1(table).replace(QStringLiteral(".DBF"),
                                                           table[0] == 'F' ? QStringLiteral(".FPT") : QStringLiteral(".DBT"));
    prompts_.Clear();
    CFieldList fields;
    OpenTable(prompts_, list_, fields, path);
    ASSERT_FALSE(prompts_.boxes().empty());
    EXPECT_EQ(prompts_.boxes().back().text,
              QStringLiteral("The memo file %1 of %2 is missing: its memo fields show empty, and the table is opened "
                             "read-only until the memo file is back.")
                  .arg(memo, path));
    EXPECT_EQ(list_.read_only, QStringLiteral("its memo file %1 is missing").arg(memo));
    EXPECT_FALSE(app::SetDeletionMark(list_, 1, true).ok());
    EXPECT_EQ(ReadAll(path), before);
    list_.CloseAll();
  }
  // With the memo file there, nothing is said.
  fixtures_.Copy("CUST.DBT");
  prompts_.Clear();
  CFieldList fields;
  OpenTable(prompts_, list_, fields, fixtures_.Path(QStringLiteral("CUST.DBF")));
  EXPECT_TRUE(prompts_.boxes().empty());
  EXPECT_TRUE(list_.read_only.isEmpty());
}

}  // namespace
}  // namespace zephol::apptest
