// Editing the fields Visual FoxPro and dBASE 7 store in binary: integers,
// autoincrement integers, doubles, currency and date-times, typed into the
// add/edit form and the browse cell editor, written through the engine's
// encoders, read back by the engine with their bytes checked; bad input
// refused with the file unchanged.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/data/binary_field.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/add_ed_box.h"
#include "app/dialogs/brow_cell_edit.h"
#include "app/dialogs/field_edit_state.h"
#include "app/platform/controls.h"
#include "engine/core/bytes.h"
#include "engine/core/dbf_create.h"
#include "engine/core/field_value.h"
#include "harness/app_harness.h"
#include "harness/form_test.h"

namespace zephol::apptest {
namespace {

using app::AddEdState;
using app::CAddEdBox;
using app::CFieldList;
using app::FieldEditState;

// ORDERS.DBF, made here as Visual FoxPro makes it: ID I autoincrement,
// QTY I, PRICE Y, RATE B nullable, SEEN T, NAME C10 nullable, and their
// _NullFlags (RATE bit 0, NAME bit 1).
enum Field { kId, kQty, kPrice, kRate, kSeen, kName, kNullFlags };
constexpr int kOffsets[] = {1, 5, 9, 17, 25, 33, 43};
constexpr int kLengths[] = {4, 4, 8, 8, 8, 10, 1};

class BinaryEditTest : public FormTest {
 protected:
  // A new empty table of `dialect`, opened as the user does.
  QString OpenNew(engine::DbfDialect dialect, const std::vector<engine::DBDNEWFIELD>& fields) {
    const QByteArray header = NewTableHeader(dialect, fields);
    header_length_ = static_cast<int>(header.size());
    const QString path = OpenWritten(QStringLiteral("ORDERS.DBF"), header + '\x1a');
    EXPECT_TRUE(list_.read_only.isEmpty()) << list_.read_only.toStdString();
    return path;
  }
  QString OpenOrders() {
    return OpenNew(engine::DbfDialect::visual_foxpro,
                   {{"ID", 'I', 0, 0, false, true},
                    {"QTY", 'I', 0, 0, false, false},
                    {"PRICE", 'Y', 0, 0, false, false},
                    {"RATE", 'B', 8, 2, true, false},
                    {"SEEN", 'T', 0, 0, false, false},
                    {"NAME", 'C', 10, 0, true, false}});
  }
  QByteArray FieldOnDisk(const QString& path, long recno, int field) const {
    constexpr int kRecordLength = 44;
    return ReadAll(path).mid(header_length_ + (recno - 1) * kRecordLength + kOffsets[field], kLengths[field]);
  }
  // The engine's reading of the field's bytes on disk.
  std::string ValueOnDisk(const QString& path, long recno, int field, char type) const {
    const QByteArray bytes = FieldOnDisk(path, recno, field);
    std::string text;
    engine::dbFvalue_stored(type, engine::DbfDialect::visual_foxpro, bytes.constData(),
                            static_cast<int>(bytes.size()), &text);
    return text;
  }
  static void Save(CAddEdBox* form) { Press(form, CAddEdBox::IDC_SAVE); }
  // Leaves the form, dropping what was typed.
  void Drop(CAddEdBox* form) {
    prompts_.QueueAnswer(app::IDNO);
    Press(form, CAddEdBox::IDC_CANCEL);
  }
  // Appends one record through the form with the values typed.
  void Append(const char* qty, const char* price, const char* rate, const char* seen, const QString& snap = {}) {
    Form(AddEdState::kAppend, [&](CAddEdBox* form) {
      Type(form, kQty, qty);
      Type(form, kPrice, price);
      Type(form, kRate, rate);
      Type(form, kSeen, seen);
      if (!snap.isEmpty()) Snap(form, snap);
      Save(form);
    });
  }

  int header_length_ = 0;
};

TEST_F(BinaryEditTest, ValuesTypedIntoTheFormAreStoredInTheirBinaryFormsAndReadBack) {
  const QString path = OpenOrders();
  Append("-42", "1234.5678", "2.5", "12/24/2026 10:11:12", QStringLiteral("binary-editors"));
  Append("7", "-0.01", "1e3", "01/02/1999 00:00:00.5");
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
  ASSERT_EQ(list_.record_count, 2);
  // The table numbers its records; the form never types them.
  EXPECT_EQ(FieldOnDisk(path, 1, kId), QByteArray("\x01\x00\x00\x00", 4));
  EXPECT_EQ(FieldOnDisk(path, 2, kId), QByteArray("\x02\x00\x00\x00", 4));
  EXPECT_EQ(FieldOnDisk(path, 1, kQty), QByteArray("\xd6\xff\xff\xff", 4));
  // Currency: ten-thousandths, exactly (12345678 = 0x00BC614E).
  EXPECT_EQ(FieldOnDisk(path, 1, kPrice), QByteArray("\x4e\x61\xbc\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(FieldOnDisk(path, 2, kPrice), QByteArray("\x9c\xff\xff\xff\xff\xff\xff\xff", 8));
  double rate = 2.5;
  EXPECT_EQ(FieldOnDisk(path, 1, kRate), QByteArray(reinterpret_cast<const char*>(&rate), 8));
  // Date-time: Julian day 2461399 (2026-12-24), then 36672000 ms.
  const QByteArray seen = FieldOnDisk(path, 1, kSeen);
  EXPECT_EQ(engine::dbBget32le(reinterpret_cast<const uint8_t*>(seen.constData())), 2461399u);
  EXPECT_EQ(engine::dbBget32le(reinterpret_cast<const uint8_t*>(seen.constData()) + 4), 36672000u);
  EXPECT_EQ(ValueOnDisk(path, 1, kQty, 'I'), "-42");
  EXPECT_EQ(ValueOnDisk(path, 1, kPrice, 'Y'), "1234.5678");
  EXPECT_EQ(ValueOnDisk(path, 2, kPrice, 'Y'), "-0.01");
  EXPECT_EQ(ValueOnDisk(path, 2, kRate, 'B'), "1000");
  EXPECT_EQ(ValueOnDisk(path, 1, kSeen, 'T'), "2026-12-24T10:11:12");
  EXPECT_EQ(ValueOnDisk(path, 2, kSeen, 'T'), "1999-01-02T00:00:00.500");
  EXPECT_EQ(FieldOnDisk(path, 1, kName), QByteArray(10, ' '));
  EXPECT_EQ(FieldOnDisk(path, 1, kNullFlags), QByteArray(1, '\0'));
  // The form shows them back as typed, currency with its four decimals.
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    EXPECT_EQ(Editor(form, kId)->text(), QStringLiteral("1"));
    EXPECT_TRUE(Editor(form, kId)->isReadOnly());
    EXPECT_EQ(Editor(form, kPrice)->text(), QStringLiteral("1234.5678"));
    EXPECT_EQ(Editor(form, kSeen)->text(), QStringLiteral("12/24/2026 10:11:12"));
    Press(form, CAddEdBox::IDC_CANCEL);
  });
}

// dBASE 7: the autoincrement +, I big-endian with the sign bit flipped,
// O and @ as doubles whose bytes sort as the numbers.
TEST_F(BinaryEditTest, ADbase7TableTakesItsOwnBinaryForms) {
  const QString path = OpenNew(engine::DbfDialect::dbase7, {{"ID", '+', 0, 0, false, false},
                                                            {"QTY", 'I', 0, 0, false, false},
                                                            {"RATE", 'O', 0, 0, false, false},
                                                            {"SEEN", '@', 0, 0, false, false}});
  enum { kD7Id, kD7Qty, kD7Rate, kD7Seen };
  for (const char* qty : {"-42", "7"}) {
    Form(AddEdState::kAppend, [&](CAddEdBox* form) {
      EXPECT_TRUE(Editor(form, kD7Id)->isReadOnly());
      Type(form, kD7Qty, qty);
      Type(form, kD7Rate, "2.5");
      Type(form, kD7Seen, "12/24/2026 10:11:12");
      Save(form);
    });
  }
  EXPECT_TRUE(prompts_.boxes().empty());
  const QByteArray file = ReadAll(path);
  constexpr int kRecordLength = 25;
  const QByteArray first = file.mid(header_length_, kRecordLength);
  EXPECT_EQ(first.mid(1, 4), QByteArray("\x80\x00\x00\x01", 4));
  EXPECT_EQ(file.mid(header_length_ + kRecordLength + 1, 4), QByteArray("\x80\x00\x00\x02", 4));
  EXPECT_EQ(first.mid(5, 4), QByteArray("\x7f\xff\xff\xd6", 4));
  EXPECT_EQ(first.mid(9, 8), QByteArray("\xc0\x04\x00\x00\x00\x00\x00\x00", 8));
  std::string seen;
  engine::dbFvalue_stored('@', engine::DbfDialect::dbase7, first.constData() + 17, 8, &seen);
  EXPECT_EQ(seen, "2026-12-24T10:11:12");
}

TEST_F(BinaryEditTest, AnAutoincrementFieldIsNeverTypedAndAnEditKeepsTheOtherBinaryBytes) {
  const QString path = OpenOrders();
  Append("5", "1", "0.1", "03/04/2005 06:07:08");
  const QByteArray before = ReadAll(path);
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    Type(form, kId, "99");
    EXPECT_EQ(Editor(form, kId)->text(), QStringLiteral("1"));
    Type(form, kQty, "6");
    Save(form);
  });
  const QByteArray after = ReadAll(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(FieldOnDisk(path, 1, kQty), QByteArray("\x06\x00\x00\x00", 4));
  // Only QTY's bytes changed.
  const int qty_at = header_length_ + kOffsets[kQty];
  EXPECT_EQ(after.left(qty_at), before.left(qty_at));
  EXPECT_EQ(after.mid(qty_at + 4), before.mid(qty_at + 4));
}

TEST_F(BinaryEditTest, CtrlZeroMakesANullableFieldNullAndAValueClearsItsBit) {
  const QString path = OpenOrders();
  Append("1", "2", "3.5", "01/01/2001 00:00:00");
  const auto toggle = [](CAddEdBox* form, int field) {
    Editor(form, field)->setFocus();
    QTest::keyClick(Editor(form, field), Qt::Key_0, Qt::ControlModifier);
  };
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    toggle(form, kRate);
    toggle(form, kName);
    EXPECT_EQ(Editor(form, kRate)->text(), QString::fromLatin1(app::kNullDisplay));
    Type(form, kName, "typed");  // a NULL value takes no typing
    EXPECT_EQ(Editor(form, kName)->text(), QString::fromLatin1(app::kNullDisplay));
    toggle(form, kQty);  // not nullable: nothing happens
    EXPECT_EQ(Editor(form, kQty)->text(), QStringLiteral("1"));
    Snap(form, QStringLiteral("null"));
    Save(form);
  });
  EXPECT_EQ(FieldOnDisk(path, 1, kNullFlags), QByteArray(1, '\x03'));
  EXPECT_EQ(FieldOnDisk(path, 1, kRate), QByteArray(8, '\0'));
  EXPECT_EQ(FieldOnDisk(path, 1, kName), QByteArray(10, ' '));
  EXPECT_EQ(FieldOnDisk(path, 1, kQty), QByteArray("\x01\x00\x00\x00", 4));
  // Ctrl+0 again gives RATE its blank; a value typed into it is stored and
  // its bit cleared, NAME stays NULL.
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    EXPECT_EQ(Editor(form, kName)->text(), QString::fromLatin1(app::kNullDisplay));
    toggle(form, kRate);
    EXPECT_EQ(Editor(form, kRate)->text(), QString());
    Type(form, kRate, "4.25");
    Save(form);
  });
  EXPECT_EQ(FieldOnDisk(path, 1, kNullFlags), QByteArray(1, '\x02'));
  EXPECT_EQ(ValueOnDisk(path, 1, kRate, 'B'), "4.25");
  // The browse cell editor gives a NULL field a value and clears its bit.
  CFieldList fields;
  app::BuildFieldList(list_, fields);
  app::BrowseCellEdit cell(list_, fields);
  ASSERT_TRUE(cell.Begin(1, kName).ok());
  ASSERT_TRUE(cell.Save("Ann").ok());
  EXPECT_EQ(FieldOnDisk(path, 1, kNullFlags), QByteArray(1, '\0'));
  EXPECT_EQ(FieldOnDisk(path, 1, kName), QByteArray("Ann       "));
}

TEST_F(BinaryEditTest, BadInputGetsTheMessageOfItsTypeAndTheFileIsUnchanged) {
  const QString path = OpenOrders();
  Append("1", "1", "1", "01/01/2001 00:00:00");
  const QByteArray original = ReadAll(path);
  struct Case {
    Field field;
    const char* typed;
    const char* message;  // the start of what the save says
  } cases[] = {
      {kQty, "3000000000", "'3000000000' is out of the integer's range"},
      {kPrice, "1.23456", "'1.23456' has more than 4 decimals"},
      {kPrice, "99999999999999999", "'99999999999999999' does not fit in a currency field"},
      {kSeen, "02/30/2024 10:00:00", "Invalid Date"},
      {kSeen, "01/01/2024 25:00:00", "Invalid Date"},
  };
  for (const Case& c : cases) {
    prompts_.Clear();
    Form(AddEdState::kEdit, [&](CAddEdBox* form) {
      Editor(form, c.field)->setFocus();
      QTest::keyClick(Editor(form, c.field), Qt::Key_A, Qt::ControlModifier);
      Type(form, c.field, c.typed);
      Save(form);
      ASSERT_FALSE(prompts_.boxes().empty()) << c.typed;
      EXPECT_TRUE(prompts_.boxes().back().text.startsWith(QString::fromLatin1(c.message)))
          << prompts_.boxes().back().text.toStdString();
      EXPECT_EQ(Editor(form, c.field)->text(), QString::fromLatin1(c.typed));  // kept for correction
      EXPECT_EQ(ReadAll(path), original) << c.typed;
      Drop(form);
    });
  }
  // A character no value of the type holds is refused as it is typed.
  prompts_.Clear();
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    Type(form, kPrice, "x");
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("\"x\" cannot go into this field"));
    Drop(form);
  });
  EXPECT_EQ(ReadAll(path), original);
}

TEST_F(BinaryEditTest, TheBrowseCellEditorChecksAndStoresAsTheFormDoes) {
  const QString path = OpenOrders();
  Append("1", "1", "1", "01/01/2001 00:00:00");
  CFieldList fields;
  app::BuildFieldList(list_, fields);
  app::BrowseCellEdit cell(list_, fields);
  EXPECT_EQ(cell.Begin(1, kId).message, QStringLiteral("Autoincrement Field: The Table Fills It"));
  EXPECT_EQ(cell.Begin(1, kNullFlags).message, QStringLiteral("NULL Flags: Set By The Fields' Values"));
  ASSERT_TRUE(cell.Begin(1, kPrice).ok());
  EXPECT_EQ(cell.text(), QByteArray("1.0000"));
  const QByteArray original = ReadAll(path);
  EXPECT_EQ(cell.Save("0.00001").status, app::WriteStatus::refused);
  EXPECT_EQ(ReadAll(path), original);
  ASSERT_TRUE(cell.Save("-922337203685477.5808").ok());
  EXPECT_EQ(FieldOnDisk(path, 1, kPrice), QByteArray("\x00\x00\x00\x00\x00\x00\x00\x80", 8));
  ASSERT_TRUE(cell.Begin(1, kSeen).ok());
  ASSERT_TRUE(cell.Save("12/31/1999 23:59:59").ok());
  EXPECT_EQ(ValueOnDisk(path, 1, kSeen, 'T'), "1999-12-31T23:59:59");
}

// NOTES.DBF, as Visual FoxPro makes it: NOTE V10, CODE Q4 and _NullFlags
// holding their length bits. A short value has its length in the field's
// last byte and its length bit set; a full-width one clears the bit.
class VaryingEditTest : public BinaryEditTest {
 protected:
  enum { kNote, kCode };
  static constexpr int kRecordLength = 16;  // deleted mark, 10, 4, _NullFlags
  QString OpenNotes() {
    return OpenNew(engine::DbfDialect::visual_foxpro, {{"NOTE", 'V', 10, 0, false, false},
                                                        {"CODE", 'Q', 4, 0, false, false}});
  }
  QByteArray RecordOnDisk(const QString& path) const {
    return ReadAll(path).mid(header_length_, kRecordLength);
  }
  // The record's _NullFlags byte with the length bits of the fields named.
  uint8_t LengthBits(bool note, bool code) const {
    const engine::DBDDATA* table = list_.data_table();
    return static_cast<uint8_t>((note ? 1 << table->fields[kNote].length_bit : 0) |
                                (code ? 1 << table->fields[kCode].length_bit : 0));
  }
};

TEST_F(VaryingEditTest, ShortAndFullWidthValuesAreStoredWithTheirLengthsAndReadBack) {
  const QString path = OpenNotes();
  Form(AddEdState::kAppend, [&](CAddEdBox* form) {
    Type(form, kNote, "abc");
    Type(form, kCode, "0a1B");
    Snap(form, QStringLiteral("varying-editors"));
    Save(form);
  });
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
  ASSERT_EQ(list_.record_count, 1);
  EXPECT_EQ(RecordOnDisk(path),
            QByteArray(" abc      \x03\x0a\x1b\x00\x02", 15) + static_cast<char>(LengthBits(true, true)));
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    EXPECT_EQ(Editor(form, kNote)->text(), QStringLiteral("abc"));
    EXPECT_EQ(Editor(form, kCode)->text(), QStringLiteral("0A1B"));
    Editor(form, kNote)->setFocus();
    QTest::keyClick(Editor(form, kNote), Qt::Key_A, Qt::ControlModifier);
    Type(form, kNote, "0123456789");
    Editor(form, kCode)->setFocus();
    QTest::keyClick(Editor(form, kCode), Qt::Key_A, Qt::ControlModifier);
    Type(form, kCode, "01020304");
    Save(form);
  });
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
  EXPECT_EQ(RecordOnDisk(path), QByteArray(" 0123456789\x01\x02\x03\x04\x00", 16));
  // Back to a short value: the length and its bit again.
  CFieldList fields;
  app::BuildFieldList(list_, fields);
  app::BrowseCellEdit cell(list_, fields);
  ASSERT_TRUE(cell.Begin(1, kNote).ok());
  EXPECT_EQ(cell.text(), QByteArray("0123456789"));
  ASSERT_TRUE(cell.Save("xy").ok());
  EXPECT_EQ(RecordOnDisk(path),
            QByteArray(" xy       \x02\x01\x02\x03\x04", 15) + static_cast<char>(LengthBits(true, false)));
}

TEST_F(VaryingEditTest, AValueWiderThanTheFieldOrNotHexadecimalIsRefusedWithTheFileUnchanged) {
  const QString path = OpenNotes();
  Form(AddEdState::kAppend, [&](CAddEdBox* form) {
    Type(form, kNote, "abc");
    Save(form);
  });
  const QByteArray original = ReadAll(path);
  CFieldList fields;
  app::BuildFieldList(list_, fields);
  app::BrowseCellEdit cell(list_, fields);
  struct Case {
    int field;
    const char* text;
    const char* message;
  } cases[] = {
      {kNote, "0123456789X", "This field holds at most 10 characters"},
      {kCode, "0102030405", "This field holds at most 8 characters"},
      {kCode, "ABC", "A varbinary value takes two hexadecimal digits a byte"},
      {kCode, "0G", "\"G\" cannot go into this field"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cell.Begin(1, c.field).ok()) << c.text;
    const app::WriteResult result = cell.Save(c.text);
    EXPECT_EQ(result.status, app::WriteStatus::refused) << c.text;
    EXPECT_EQ(result.message, QString::fromLatin1(c.message));
    EXPECT_EQ(ReadAll(path), original) << c.text;
    cell.Cancel();
  }
  // The form refuses the keystroke past the width, and an odd digit on save.
  prompts_.Clear();
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    Type(form, kNote, "0123456789X");
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("This field holds at most 10 characters"));
    Drop(form);
  });
  prompts_.Clear();
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    Type(form, kCode, "ABC");
    Save(form);
    ASSERT_FALSE(prompts_.boxes().empty());
    EXPECT_TRUE(prompts_.boxes().back().text.startsWith(QStringLiteral("A varbinary value takes two")))
        << prompts_.boxes().back().text.toStdString();
    Drop(form);
  });
  EXPECT_EQ(ReadAll(path), original);
}

// The editors' rules without widgets: text typed or pasted, and the value
// (or the message) leaving the editor gives, for each binary type.
TEST(BinaryEditStateTest, EachTypeChecksWhatIsTypedAndGivesTheValueAsItReadsBack) {
  struct Case {
    char type;
    const char* typed;
    bool accepted;      // every character taken
    const char* value;  // what Finish gives, or the start of its message
    bool ok;
  } cases[] = {
      {'I', "-2147483647", true, "-2147483647", true},
      {'I', "2147483648", true, "'2147483648' is out of the integer's range", false},
      {'I', "1.5", false, "", false},
      {'+', "12", true, "12", true},
      {'B', "-1.25e2", true, "-125", true},
      {'O', "0.5", true, "0.5", true},
      {'B', "1e999", true, "'1e999' does not fit in a double", false},
      {'Y', "3", true, "3.0000", true},
      {'Y', "-0.0001", true, "-0.0001", true},
      {'Y', "1.00005", true, "'1.00005' has more than 4 decimals", false},
      {'T', "02/29/2024 23:59:59", true, "02/29/2024 23:59:59", true},
      {'T', "02/29/2023 00:00:00", true, "Invalid Date", false},
      {'@', "07/04/1976 12:00:00.25", true, "07/04/1976 12:00:00.250", true},
      {'T', "07/04/1976", true, "07/04/1976 00:00:00", true},
      {'T', "", true, "", true},
      {'T', "1976-07-04x", false, "", false},
  };
  for (const Case& c : cases) {
    FieldEditState state(c.type, app::BinaryLength(c.type), 0, QByteArray());
    const bool pasted = state.Paste(c.typed, false) != FieldEditState::Typed::refused;
    EXPECT_EQ(pasted, c.accepted) << c.type << " " << c.typed;
    if (!pasted) continue;
    QByteArray value;
    QString message;
    const bool ok = state.Finish(&value, &message) == FieldEditState::Check::ok;
    EXPECT_EQ(ok, c.ok) << c.type << " " << c.typed;
    if (ok) EXPECT_EQ(value, QByteArray(c.value)) << c.type << " " << c.typed;
    else EXPECT_TRUE(message.startsWith(QString::fromLatin1(c.value))) << message.toStdString();
  }
  // A value longer than the editor's cells is refused whole.
  FieldEditState state('I', 4, 0, QByteArray());
  EXPECT_EQ(state.Paste("123456789012", false), FieldEditState::Typed::refused);
  EXPECT_TRUE(state.text().isEmpty());
}

}  // namespace
}  // namespace zephol::apptest
