// Memos of a Visual FoxPro table, whose records hold their FPT blocks as
// 4-byte binary numbers: the form shows them and writes an edited one
// through the memo editor and the engine's memo write, the FPT block
// holding its type, length and text, the other fields' bytes and the
// production CDX kept.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <string>

#include "app/dialogs/add_ed_box.h"
#include "engine/core/bytes.h"
#include "harness/form_test.h"
#include "support/index_verdict.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::AddEdState;
using app::CAddEdBox;
using app::CFieldList;

// employees.dbf: EMPLOYEEID I, eight C fields, ADDRESS M, five C fields,
// NOTES M; 3 records; a production CDX and an FPT.
enum Field { kAddress = 9, kNotes = 15 };
constexpr int kAddressAt = 345, kNotesAt = 519;

uint32_t Le32(const QByteArray& bytes, qsizetype at) {
  return engine::dbBget32le(reinterpret_cast<const uint8_t*>(bytes.constData() + at));
}
uint32_t Be32(const QByteArray& bytes, qsizetype at) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + at);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

class MemoWriteTest : public FormTest {
 protected:
  void SetUp() override {
    const std::string from = std::string(ZEPHOL_CORPUS) + "/061/";
    if (!test::fileExists(from + "employees.dbf")) GTEST_SKIP() << from << " is absent";
    for (const char* name : {"employees.dbf", "employees.FPT", "employees.CDX"})
      test::writeFile(QFile::encodeName(fixtures_.Path(QString::fromLatin1(name))).toStdString(),
                      test::readFile(from + name));
    path_ = fixtures_.Path(QStringLiteral("employees.dbf"));
    prompts_.QueueFile(path_);
    CFieldList fields;
    app::OpenDatabase(nullptr, true, list_, fields);
    ASSERT_EQ(list_.path, path_);
    const QByteArray table = ReadAll(path_);
    header_length_ = static_cast<uint8_t>(table[8]) | static_cast<uint8_t>(table[9]) << 8;
    record_length_ = static_cast<uint8_t>(table[10]) | static_cast<uint8_t>(table[11]) << 8;
  }
  QByteArray Record(long recno) const {
    return ReadAll(path_).mid(header_length_ + (recno - 1) * record_length_, record_length_);
  }
  // The text of FPT block `block` as the file holds it: type 1 (text), its
  // length, its bytes.
  QByteArray FptText(uint32_t block) const {
    const QByteArray fpt = ReadAll(fixtures_.Path(QStringLiteral("employees.FPT")));
    const qsizetype block_size = static_cast<uint8_t>(fpt[6]) << 8 | static_cast<uint8_t>(fpt[7]);
    const qsizetype at = static_cast<qsizetype>(block) * block_size;
    EXPECT_GT(block, 0u);
    if (block == 0 || at + 8 > fpt.size()) return {};
    EXPECT_EQ(Be32(fpt, at), 1u) << "block " << block;
    return fpt.mid(at + 8, Be32(fpt, at + 4));
  }
  QByteArray MemoOf(long recno, int field) {
    CFieldList fields;
    app::BuildFieldList(list_, fields);
    list_.current_record = static_cast<int32_t>(recno);
    EXPECT_EQ(app::ReadRecord(list_, fields), QString());
    return fields[static_cast<size_t>(field)].memo;
  }
  void ExpectCdxSound() const {
    const test::IndexVerdict verdict =
        test::checkIndexFile(QFile::encodeName(path_).toStdString(),
                             QFile::encodeName(fixtures_.Path(QStringLiteral("employees.CDX"))).toStdString());
    EXPECT_EQ(verdict.status, 0) << verdict.lines;
  }

  QString path_;
  int header_length_ = 0, record_length_ = 0;
};

TEST_F(MemoWriteTest, TheFormReadsTheBinaryBlockNumbersAndTheTableIsWritable) {
  EXPECT_TRUE(list_.read_only.isEmpty()) << list_.read_only.toStdString();
  EXPECT_NE(list_.production_index(), nullptr) << "byte 28 names a production CDX and a memo file";
  for (long recno = 1; recno <= 3; ++recno) {
    const QByteArray record = Record(recno);
    for (const auto& [field, at] : {std::pair{kAddress, kAddressAt}, std::pair{kNotes, kNotesAt}}) {
      const uint32_t block = Le32(record, at);
      EXPECT_EQ(MemoOf(recno, field), block ? FptText(block) : QByteArray()) << recno << " " << field;
    }
  }
}

TEST_F(MemoWriteTest, AMemoEditedInTheMemoEditorIsWrittenAtItsBinaryBlockNumber) {
  const QByteArray before = Record(2);
  const QByteArray address = MemoOf(2, kAddress);
  Form(AddEdState::kEdit, [&](CAddEdBox* form) {
    Press(form, CAddEdBox::IDC_NEXT);
    ASSERT_EQ(form->state().current_record(), 2);
    TypeMemo(form, kNotes, {QStringLiteral("Edited note"), QStringLiteral("with a second line")},
             QStringLiteral("memo-vfp"));
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
  const QByteArray after = Record(2);
  const uint32_t block = Le32(after, kNotesAt);
  EXPECT_EQ(FptText(block), QByteArray("Edited note\r\nwith a second line"));
  // Every other byte of the record is as it was, the other memo too.
  EXPECT_EQ(after.left(kNotesAt), before.left(kNotesAt));
  EXPECT_EQ(after.mid(kNotesAt + 4), before.mid(kNotesAt + 4));
  EXPECT_EQ(MemoOf(2, kAddress), address);
  EXPECT_EQ(MemoOf(2, kNotes), QByteArray("Edited note\r\nwith a second line"));
  ExpectCdxSound();
}

TEST_F(MemoWriteTest, AnAppendedRecordGetsNewBlocksAndBlockZeroForAnEmptyMemo) {
  Form(AddEdState::kAppend, [&](CAddEdBox* form) {
    Type(form, 1, "Sales");
    TypeMemo(form, kNotes, {QStringLiteral("A new employee")}, QStringLiteral("memo-vfp-new"));
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
  ASSERT_EQ(list_.record_count, 4);
  const QByteArray record = Record(4);
  EXPECT_EQ(record.mid(kAddressAt, 4), QByteArray(4, '\0'));
  const uint32_t block = Le32(record, kNotesAt);
  for (long recno = 1; recno <= 3; ++recno) EXPECT_NE(Le32(Record(recno), kNotesAt), block) << recno;
  EXPECT_EQ(FptText(block), QByteArray("A new employee"));
  EXPECT_EQ(MemoOf(4, kAddress), QByteArray());
  ExpectCdxSound();
}

}  // namespace
}  // namespace zephol::apptest
