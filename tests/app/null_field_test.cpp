// Fields _NullFlags calls null, in a Visual FoxPro table of the corpus (read
// from a copy with one more null): the browse grid and the edit form show
// NULL whatever the field's bytes, the other fields their values, and the
// _NullFlags field its bytes in hexadecimal as the dump and the CSV do.
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <string>

#include "app/data/record_layer.h"
#include "app/dialogs/add_ed_box.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_dlg.h"
#include "app/platform/controls.h"
#include "harness/table_test.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::CAddEdBox;
using app::CBrowBox;
using app::CBrowDlg;
using app::CFieldList;

// payments.dbf: PAYMENTID I, PROJECTID I, PAYMENTAMO Y, PAYMENTDAT T,
// CREDITCARD C30, CARDHOLDER C50, CREDITCAR2 T, CREDITCAR3 C30, PAYMENTMET I,
// _NullFlags; every field nullable, bits in field order. Every record has
// bits 4-7 set (CREDITCARD to CREDITCAR3 null); record 3 gets bit 1 too.
enum Column { kMark, kPaymentId, kProjectId, kAmount, kDate, kCard, kHolder, kCard2, kCard3, kMethod, kFlags };

class NullFieldTest : public TableTest {
 protected:
  void SetUp() override {
    const std::string from = std::string(ZEPHOL_CORPUS) + "/094/payments.dbf";
    if (!test::fileExists(from)) GTEST_SKIP() << from << " is absent";
    std::string table = test::readFile(from);
    const size_t header_length = static_cast<uint8_t>(table[8]) | static_cast<uint8_t>(table[9]) << 8;
    const size_t record_length = static_cast<uint8_t>(table[10]) | static_cast<uint8_t>(table[11]) << 8;
    table[header_length + 2 * record_length + 147] |= 0x02;  // record 3's PROJECTID
    path_ = fixtures_.Path(QStringLiteral("payments.dbf"));
    test::writeFile(QFile::encodeName(path_).toStdString(), table);
    prompts_.QueueFile(path_);
    CFieldList fields;
    app::OpenDatabase(nullptr, true, list_, fields);
    ASSERT_EQ(list_.path, path_);
  }
  QString path_;
};

TEST_F(NullFieldTest, TheBrowseShowsNullFieldsAsNull) {
  CFieldList fields;
  CBrowDlg dialog(nullptr, &list_, &fields, 0);
  bool ran = false;
  OnModal([&](QDialog* d) {
    ran = true;
    CBrowBox* grid = static_cast<CBrowDlg*>(d)->grid();
    ASSERT_NE(grid, nullptr);
    ProcessEvents();
    auto cell = [&](int row, int column) { return grid->table()->CellBytes(row, column); };
    EXPECT_EQ(cell(0, kPaymentId), QByteArray("1"));
    EXPECT_EQ(cell(0, kProjectId), QByteArray("2"));
    EXPECT_EQ(cell(2, kProjectId), QByteArray(app::kNullDisplay));
    EXPECT_EQ(cell(0, kDate), QByteArray("1995-01-03T00:00:00"));
    for (int column : {kCard, kHolder, kCard2, kCard3}) EXPECT_EQ(cell(0, column), QByteArray(app::kNullDisplay)) << column;
    EXPECT_EQ(cell(0, kFlags), QByteArray("F000"));
    EXPECT_EQ(cell(2, kFlags), QByteArray("F200"));
    Snap(d, QStringLiteral("null-fields"));
    QTest::mouseClick(app::FindControl<QPushButton>(d, CBrowDlg::IDC_OK), Qt::LeftButton);
  });
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_TRUE(ran);
}

TEST_F(NullFieldTest, TheFormShowsNullFieldsAsNullAndWritesNothing) {
  const QByteArray before = ReadAll(path_);
  CFieldList fields;
  CAddEdBox form(false, &fields, &list_, app::AddEdState::kEdit, nullptr);
  bool ran = false;
  OnModal([&](QDialog* d) {
    ran = true;
    ProcessEvents();
    for (int i = 0; i < 2; ++i) QTest::mouseClick(app::FindControl<QPushButton>(d, CAddEdBox::IDC_NEXT), Qt::LeftButton);
    ASSERT_EQ(static_cast<CAddEdBox*>(d)->state().current_record(), 3);
    auto text = [&](int column) {
      auto* editor = app::FindControl<app::CFieldEdit>(d, CAddEdBox::IDC_FIRST_EDITOR + column - 1);
      return editor ? editor->text().trimmed() : QStringLiteral("(no editor)");  // padded to the field
    };
    EXPECT_EQ(text(kPaymentId), QStringLiteral("3"));
    EXPECT_EQ(text(kProjectId), QStringLiteral("NULL"));
    EXPECT_EQ(text(kCard), QStringLiteral("NULL"));
    EXPECT_EQ(text(kMethod), QStringLiteral("1"));
    EXPECT_EQ(text(kDate), QStringLiteral("01/04/1995 00:00:00"));  // in the date-time picture
    EXPECT_EQ(text(kFlags), QStringLiteral("F200"));
    Snap(d, QStringLiteral("null-form"));
    QTest::mouseClick(app::FindControl<QPushButton>(d, CAddEdBox::IDC_CANCEL), Qt::LeftButton);
  });
  form.DoModal();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ReadAll(path_), before);
}

}  // namespace
}  // namespace zephol::apptest
