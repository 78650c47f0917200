// The structure editor driven through its controls: a new table typed in
// field by field and written on Done, the input rules with their messages,
// and Modify Structure on a fixture table (a field deleted, one added, the
// records carried over, the backups left), and the window grown.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_stru.h"
#include "app/dialogs/message_dlg_box.h"
#include "app/dialogs/structure_dialog.h"
#include "app/platform/controls.h"
#include "engine/core/bytes.h"
#include "engine/core/field_value.h"
#include "engine/engine.h"
#include "harness/app_harness.h"
#include "harness/table_test.h"
#include "support/expected.h"

namespace zephol::apptest {
namespace {

using app::CFieldList;
using app::CStructureDialog;
using D = CStructureDialog;

class StructureDialogTest : public ::testing::Test {
 protected:
  template <typename T>
  static T* Control(QDialog* d, int id) {
    T* control = app::FindControl<T>(d, id);
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  static void SetText(QDialog* d, int id, const char* text) { Control<QLineEdit>(d, id)->setText(QString::fromLatin1(text)); }
  static QString Text(QDialog* d, int id) { return Control<QLineEdit>(d, id)->text(); }
  static void ChooseType(QDialog* d, int row) { Control<QListWidget>(d, D::IDC_TYPE)->setCurrentRow(row); }
  static void Click(QDialog* d, int id) { QTest::mouseClick(Control<QPushButton>(d, id), Qt::LeftButton); }
  static bool Enabled(QDialog* d, int id) { return app::FindControl<QWidget>(d, id)->isEnabled(); }

  // Runs `trigger`, which must show a message box of the editor; returns its text.
  static QString Message(const std::function<void()>& trigger) {
    QString text;
    OnModal([&](QDialog* box) {
      auto* message = qobject_cast<app::CMessageDlgBox*>(box);
      EXPECT_NE(message, nullptr);
      if (message) text = message->text();
      Snap(box, QStringLiteral("message"));
      QTest::mouseClick(app::FindControl<QPushButton>(box, app::CMessageDlgBox::IDC_OK), Qt::LeftButton);
    });
    trigger();
    return text;
  }
  // Lights row `row` of the field list with a click.
  static void Pick(app::CBrowStru* view, int row) {
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, row * view->line_height() + 2));
    ASSERT_EQ(view->highlighted(), row);
  }
  // Lights row `row` and gives its field a new shape with Change.
  static void ChangeField(QDialog* d, app::CBrowStru* view, int row, const char* name, int type, const char* width,
                          const char* decimals) {
    Pick(view, row);
    SetText(d, D::IDC_NAME, name);
    ChooseType(d, type);
    SetText(d, D::IDC_WIDTH, width);
    SetText(d, D::IDC_DECIMAL, decimals);
    ASSERT_TRUE(Enabled(d, D::IDC_CHANGE)) << name;
    Click(d, D::IDC_CHANGE);
  }
  // Types a whole field and adds it.
  static void AddField(QDialog* d, const char* name, int type, const char* width, const char* decimals) {
    SetText(d, D::IDC_NAME, name);
    ChooseType(d, type);
    if (width) SetText(d, D::IDC_WIDTH, width);
    if (decimals) SetText(d, D::IDC_DECIMAL, decimals);
    ASSERT_TRUE(Enabled(d, D::IDC_ADD)) << name;
    Click(d, D::IDC_ADD);
  }
  // CUST.DBF (with its memo file) copied and opened as the current table.
  QString OpenCust() {
    fixtures_.Copy("CUST.DBT");
    const QString path = fixtures_.Copy("CUST.DBF");
    prompts_.QueueFile(path);
    CFieldList opened;
    app::OpenDatabase(nullptr, true, list_, opened);
    EXPECT_EQ(list_.path, path);
    return path;
  }
  // A copy of the corpus's payments.dbf (Visual FoxPro) opened as the
  // current table, without its CDX (byte 28 no longer naming one); empty
  // when the corpus is absent.
  QString OpenPayments() {
    const QString corpus = QString::fromUtf8(ZEPHOL_CORPUS) + QStringLiteral("/094/payments.dbf");
    if (!QFile::exists(corpus)) return {};
    const QString path = fixtures_.dir() + QStringLiteral("/payments.dbf");
    QByteArray table = ReadAll(corpus);
    table[28] = static_cast<char>(table[28] & ~0x01);
    WriteAndOpen(prompts_, list_, path, table);
    return path;
  }
  // The table written at `path`, opened by an engine context of the test's
  // own (of the FoxPro configuration when `foxpro`).
  static engine::DBDDATA* OpenWritten(engine::DBCCODE* code, const QString& path, bool foxpro = false) {
    if (foxpro) foxpro::dbDinit(code);
    else clipper::dbDinit(code);
    code->auto_open = 0;
    const QByteArray name = QFile::encodeName(path);
    return engine::dbDopen(code, name.constData(), ::open(name.constData(), O_RDWR));
  }
  int Run(bool new_table, const std::function<void(QDialog*)>& action) {
    CFieldList fields;
    CStructureDialog dialog(nullptr, new_table, &fields, &list_);
    OnModal([&](QDialog* d) {
      ProcessEvents();
      action(d);
    });
    return dialog.DoModal();
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  app::CWorkAreaList list_;
};

TEST_F(StructureDialogTest, NewTableTypedFieldByField) {
  const QString path = fixtures_.Path(QStringLiteral("NEW.DBF"));
  prompts_.QueueFile(path);
  EXPECT_EQ(Run(true,
                [&](QDialog* d) {
                  EXPECT_FALSE(Enabled(d, D::IDC_TYPE));
                  EXPECT_FALSE(Enabled(d, D::IDC_ADD));
                  AddField(d, "NAME", 0, "20", nullptr);
                  AddField(d, "AMOUNT", 1, "10", "2");
                  AddField(d, "PAID", 2, nullptr, nullptr);
                  AddField(d, "DUE", 3, nullptr, nullptr);
                  AddField(d, "NOTES", 4, nullptr, nullptr);
                  auto* view = d->findChild<app::CBrowStru*>();
                  EXPECT_EQ(app::CBrowStru::RowText(app::CFieldInfo{"AMOUNT", "Numeric", "10", "2"},
                                                    app::TableCodepage()),
                            QStringLiteral("AMOUNT     N      10       2"));
                  EXPECT_NE(view, nullptr);
                  Snap(d, QStringLiteral("fields"));
                  Click(d, D::IDC_DONE);
                }),
            1);
  const QByteArray bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 32 * 6 + 2);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x83);
  EXPECT_EQ(bytes.mid(32, 4), QByteArray("NAME"));
  EXPECT_EQ(bytes[32 + 11], 'C');
  EXPECT_EQ(bytes[64 + 11], 'N');
  EXPECT_EQ(bytes[64 + 17], 2);
  EXPECT_EQ(bytes[160 + 11], 'M');
  EXPECT_TRUE(QFile::exists(fixtures_.Path(QStringLiteral("NEW.DBT"))));
  EXPECT_EQ(list_.path, path);
  EXPECT_EQ(list_.record_count, 0);
}

TEST_F(StructureDialogTest, InputRulesAndTheirMessages) {
  EXPECT_EQ(Run(true,
                [&](QDialog* d) {
                  SetText(d, D::IDC_NAME, "12");
                  EXPECT_EQ(Text(d, D::IDC_NAME), QString());
                  SetText(d, D::IDC_NAME, " ");
                  EXPECT_EQ(Text(d, D::IDC_NAME), QString());
                  SetText(d, D::IDC_NAME, "0");
                  EXPECT_EQ(Text(d, D::IDC_NAME), QStringLiteral("0"));
                  SetText(d, D::IDC_NAME, "code");
                  EXPECT_EQ(Text(d, D::IDC_NAME), QStringLiteral("CODE"));
                  EXPECT_TRUE(Enabled(d, D::IDC_TYPE));
                  // Logical fixes its width; another width goes back.
                  ChooseType(d, 2);
                  EXPECT_EQ(Text(d, D::IDC_WIDTH), QStringLiteral("1"));
                  SetText(d, D::IDC_WIDTH, "5");
                  EXPECT_EQ(Text(d, D::IDC_WIDTH), QStringLiteral("1"));
                  // Numeric: 05 is emptied, 00 stays; decimals at most width - 2.
                  ChooseType(d, 1);
                  EXPECT_FALSE(Enabled(d, D::IDC_DECIMAL));
                  SetText(d, D::IDC_WIDTH, "05");
                  EXPECT_EQ(Text(d, D::IDC_WIDTH), QString());
                  SetText(d, D::IDC_WIDTH, "00");
                  EXPECT_EQ(Text(d, D::IDC_WIDTH), QStringLiteral("00"));
                  EXPECT_EQ(Message([&] { SetText(d, D::IDC_WIDTH, "20"); }),
                            QStringLiteral("Length exceeds 19 numeric length limit!"));
                  SetText(d, D::IDC_WIDTH, "5");
                  SetText(d, D::IDC_DECIMAL, "3");
                  EXPECT_EQ(Text(d, D::IDC_DECIMAL), QStringLiteral("3"));
                  EXPECT_TRUE(Enabled(d, D::IDC_ADD));
                  EXPECT_EQ(Message([&] { SetText(d, D::IDC_DECIMAL, "4"); }),
                            QStringLiteral("Decimal length must be 2 less than the field length"));
                  EXPECT_EQ(Text(d, D::IDC_DECIMAL), QStringLiteral("0"));
                  // Character beyond 64000.
                  ChooseType(d, 0);
                  EXPECT_EQ(Message([&] { SetText(d, D::IDC_WIDTH, "64001"); }),
                            QStringLiteral("Length exceeds 64,000 character length limit!"));
                  // Add cuts the name at an inner blank; the same name again is refused.
                  SetText(d, D::IDC_NAME, "AB CD");
                  ChooseType(d, 0);
                  SetText(d, D::IDC_WIDTH, "4");
                  Click(d, D::IDC_ADD);
                  SetText(d, D::IDC_NAME, "AB");
                  EXPECT_EQ(Message([&] { ChooseType(d, 0); }), QStringLiteral("Field name must be unique"));
                  EXPECT_EQ(Text(d, D::IDC_NAME), QString());
                  // Insert and Delete need a highlighted row.
                  QTest::mouseClick(d->findChild<app::CBrowStru*>(), Qt::LeftButton, {}, QPoint(5, 2));
                  EXPECT_EQ(d->findChild<app::CBrowStru*>()->highlighted(), -1);  // row 0 was lit: now none
                  EXPECT_EQ(Message([&] { Click(d, D::IDC_DELETE); }), QStringLiteral("Highlight A Field First"));
                  Click(d, D::IDC_CANCEL);
                }),
            2);
}

TEST_F(StructureDialogTest, ModifyStructureCarriesTheRecords) {
  const QString path = OpenCust();
  const QByteArray before = ReadAll(path);
  prompts_.QueueAnswer(app::IDYES);
  EXPECT_EQ(Run(false,
                [&](QDialog* d) {
                  auto* view = d->findChild<app::CBrowStru*>();
                  ASSERT_NE(view, nullptr);
                  // Row 1 is CITY: click it, then Delete and confirm.
                  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, view->line_height() + 2));
                  EXPECT_EQ(view->highlighted(), 1);
                  Click(d, D::IDC_DELETE);
                  AddField(d, "EXTRA", 0, "6", nullptr);
                  Snap(d, QStringLiteral("changed"));
                  Click(d, D::IDC_DONE);
                }),
            1);
  EXPECT_EQ(ReadAll(fixtures_.Path(QStringLiteral("CUST.BAK"))), before);
  EXPECT_TRUE(QFile::exists(fixtures_.Path(QStringLiteral("CUST.TBK"))));
  EXPECT_EQ(list_.record_count, 60);
  auto expected = test::loadExpectedTable(test::expectedPath("CUST.DBF"));
  ASSERT_TRUE(expected);
  engine::DBCCODE code{};
  engine::DBDDATA* data = OpenWritten(&code, path);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->field_count, 7);
  EXPECT_EQ(std::string(data->fields[1].name), "AGE");
  EXPECT_EQ(std::string(data->fields[6].name), "EXTRA");
  for (long r = 1; r <= 60; ++r) {
    ASSERT_EQ(engine::dbDgo(data, r), 0);
    const test::ExpectedRecord& old = expected->records[static_cast<size_t>(r - 1)];
    EXPECT_EQ(data->record[0], old.flag);
    EXPECT_EQ(std::string(engine::dbFptr(&data->fields[0]), 20), old.values[0]);
    EXPECT_EQ(std::string(engine::dbFptr(&data->fields[3]), 8), old.values[4]);
    ASSERT_EQ(engine::dbMread(data->fields[5].memo), 0);
    EXPECT_EQ(data->fields[5].memo->length, old.memos[6].length);
    EXPECT_EQ(std::string(engine::dbFptr(&data->fields[6]), 6), "      ");
  }
  engine::dbDclose(data);
}

// Change gives the highlighted field a new shape and keeps its column: CITY
// renamed TOWN keeps every town, AMOUNT N(10,2) made N(6,2) keeps the
// amounts that fit (the others show the stars of a number too wide). Done
// first lists what would be lost (Cancel the default, and Cancel writes
// nothing); OK then writes exactly that.
TEST_F(StructureDialogTest, ChangeKeepsTheColumnAndDoneListsTheLossFirst) {
  const QString path = OpenCust();
  const QByteArray before = ReadAll(path);
  auto expected = test::loadExpectedTable(test::expectedPath("CUST.DBF"));
  ASSERT_TRUE(expected);
  // The amounts that need more than 6 characters with 2 decimals.
  auto blank = [](const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; };
  long too_wide = 0;
  for (const test::ExpectedRecord& r : expected->records) {
    if (blank(r.values[3])) continue;
    char text[32];
    too_wide += std::snprintf(text, sizeof text, "%.2f", std::stod(r.values[3])) > 6;
  }
  ASSERT_GT(too_wide, 0);

  prompts_.Clear();
  prompts_.QueueAnswer(app::IDCANCEL);
  prompts_.QueueAnswer(app::IDOK);
  EXPECT_EQ(Run(false,
                [&](QDialog* d) {
                  auto* view = d->findChild<app::CBrowStru*>();
                  ASSERT_NE(view, nullptr);
                  ChangeField(d, view, 3, "AMOUNT", 1, "6", "2");
                  // A click shows the field as it is; a new name is all a rename needs.
                  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, view->line_height() + 2));
                  ASSERT_EQ(view->highlighted(), 1);
                  EXPECT_EQ(Text(d, D::IDC_NAME), QStringLiteral("CITY"));
                  EXPECT_EQ(Text(d, D::IDC_WIDTH), QStringLiteral("15"));
                  EXPECT_EQ(Control<QListWidget>(d, D::IDC_TYPE)->currentRow(), 0);
                  SetText(d, D::IDC_NAME, "TOWN");
                  ASSERT_TRUE(Enabled(d, D::IDC_CHANGE));
                  Click(d, D::IDC_CHANGE);
                  Snap(d, QStringLiteral("changed"));
                  Click(d, D::IDC_DONE);  // Cancel: the dialog stays
                  ASSERT_EQ(prompts_.boxes().size(), 1u);
                  const ShownBox& asked = prompts_.boxes()[0];
                  EXPECT_EQ(asked.default_answer, app::IDCANCEL);
                  EXPECT_TRUE(asked.text.startsWith(QStringLiteral("The new structure of CUST.DBF loses values:\n\n"
                                                                   "AMOUNT N(10,2) \u2192 N(6,2): %1 values do not fit "
                                                                   "and are lost (records ")
                                                        .arg(too_wide)))
                      << asked.text.toStdString();
                  EXPECT_FALSE(asked.text.contains(QStringLiteral("CITY"))) << asked.text.toStdString();
                  EXPECT_EQ(ReadAll(path), before);
                  EXPECT_TRUE(d->isVisible());
                  Click(d, D::IDC_DONE);  // OK
                }),
            1);
  EXPECT_EQ(prompts_.boxes().size(), 2u);
  engine::DBCCODE code{};
  engine::DBDDATA* data = OpenWritten(&code, path);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->field_count, 7);
  EXPECT_EQ(std::string(data->fields[1].name), "TOWN");
  EXPECT_EQ(data->fields[3].length, 6);
  long lost = 0;
  for (long r = 1; r <= 60; ++r) {
    ASSERT_EQ(engine::dbDgo(data, r), 0);
    const test::ExpectedRecord& old = expected->records[static_cast<size_t>(r - 1)];
    EXPECT_EQ(std::string(engine::dbFptr(&data->fields[1]), 15), old.values[1]) << r;
    const std::string amount(engine::dbFptr(&data->fields[3]), 6);
    if (blank(old.values[3])) EXPECT_TRUE(blank(amount)) << r;
    else if (amount == "******") ++lost;
    else EXPECT_DOUBLE_EQ(std::stod(amount), std::stod(old.values[3])) << r;
  }
  EXPECT_EQ(lost, too_wide);
  engine::dbDclose(data);
}

// A change that loses nothing (NAME made wider) asks nothing.
TEST_F(StructureDialogTest, AChangeThatLosesNothingAsksNothing) {
  OpenCust();
  prompts_.Clear();
  EXPECT_EQ(Run(false,
                [&](QDialog* d) {
                  auto* view = d->findChild<app::CBrowStru*>();
                  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, view->line_height() + 2));
                  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 2));
                  ASSERT_EQ(view->highlighted(), 0);
                  SetText(d, D::IDC_NAME, "NAME");
                  ChooseType(d, 0);
                  SetText(d, D::IDC_WIDTH, "25");
                  Click(d, D::IDC_CHANGE);
                  Click(d, D::IDC_DONE);
                }),
            1);
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes().front().text.toStdString();
  EXPECT_EQ(list_.layout.fields[0].length, 25);
  EXPECT_EQ(list_.record_count, 60);
}

TEST_F(StructureDialogTest, TheWindowGrowsTheFieldListAndRemembersItsSize) {
  QSettings().clear();
  QSize grown;
  Run(true, [&](QDialog* d) {
    const QSize least = d->minimumSize();
    EXPECT_EQ(d->size(), least);
    AddField(d, "NAME", 0, "20", nullptr);
    AddField(d, "AMOUNT", 1, "10", "2");
    AddField(d, "PAID", 2, nullptr, nullptr);
    auto* view = d->findChild<app::CBrowStru*>();
    ASSERT_NE(view, nullptr);
    view->MoveDown();
    const int highlighted = view->highlighted();
    const int rows = view->visible_rows();
    const QSize list = view->size();
    const QRect done = Control<QPushButton>(d, D::IDC_DONE)->geometry();
    const QRect progress = Control<QLineEdit>(d, D::IDC_PROGRESS)->geometry();
    const QRect name = Control<QLineEdit>(d, D::IDC_NAME)->geometry();
    d->resize(least + QSize(200, 150));
    ProcessEvents();
    // The list takes the extra room and keeps its highlight; the buttons
    // keep to the right, the progress to the bottom, the inputs stay.
    EXPECT_EQ(view->size(), list + QSize(200, 150));
    EXPECT_GT(view->visible_rows(), rows);
    EXPECT_EQ(view->highlighted(), highlighted);
    EXPECT_EQ(Control<QPushButton>(d, D::IDC_DONE)->geometry(), done.translated(200, 0));
    EXPECT_EQ(Control<QLineEdit>(d, D::IDC_PROGRESS)->geometry(), progress.translated(0, 150));
    EXPECT_EQ(Control<QLineEdit>(d, D::IDC_NAME)->geometry(), name);
    Snap(d, QStringLiteral("grown"));
    grown = ExpectMinimumThenGrow(d, QSize(120, 80));
    Click(d, D::IDC_CANCEL);
  });
  // The next editor comes back at that size.
  Run(true, [&](QDialog* d) {
    EXPECT_EQ(d->size(), grown);
    Click(d, D::IDC_CANCEL);
  });
  QSettings().clear();
}

// A Visual FoxPro table with varchar fields and a dBASE 7 table are
// refused, and their files stay as they were.
TEST_F(StructureDialogTest, TablesWithVarcharFieldsOrOfDbase7AreRefusedUnchanged) {
  const struct {
    engine::DbfDialect dialect;
    engine::DBDNEWFIELD field;
  } cases[] = {{engine::DbfDialect::visual_foxpro, {"NOTE", 'V', 10, 0, false, false}},
               {engine::DbfDialect::dbase7, {"NAME", 'C', 10, 0, false, false}}};
  for (const auto& c : cases) {
    const QString title = QStringLiteral("T%1.DBF").arg(&c - cases);
    const QString path = fixtures_.dir() + QLatin1Char('/') + title;
    const QByteArray bytes = NewTableHeader(c.dialect, {c.field, {"CITY", 'C', 8, 0, false, false}}) + '\x1a';
    WriteAndOpen(prompts_, list_, path, bytes);
    ASSERT_EQ(list_.path, path);
    prompts_.Clear();
    CFieldList fields;
    CStructureDialog dialog(nullptr, false, &fields, &list_);
    EXPECT_EQ(dialog.DoModal(), 1);
    ASSERT_EQ(prompts_.boxes().size(), 1u) << c.field.name;
    // The form writes varchar fields; the structure editor does not change them.
    EXPECT_EQ(prompts_.boxes()[0].text, QStringLiteral("The structure of %1 cannot be changed here: it has varchar, "
                                                       "varbinary or binary memo fields or is a dBASE 7 table. It is not "
                                                       "changed.")
                                            .arg(title));
    EXPECT_EQ(ReadAll(path), bytes);
  }
}

// A copy of the corpus's payments.dbf (Visual FoxPro, every field
// nullable: PAYMENTID I, PROJECTID I, PAYMENTAMO Y, PAYMENTDAT T, ...,
// CREDITCARD C30 NULL in every record; copied without its CDX, byte 28 no
// longer naming one): PAYMENTID becomes
// N(8,0) and PAYMENTDAT a date, PROJECTID is renamed and stays an integer.
// Nothing is lost, so nothing is asked; the file keeps its dialect, every
// value and every NULL.
TEST_F(StructureDialogTest, AVisualFoxProTableChangesItsFieldTypes) {
  const QString path = OpenPayments();
  if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
  struct Value {
    engine::FieldKind kind;
    std::string text;
    bool operator==(const Value&) const = default;
  };
  auto read = [&](std::vector<std::vector<Value>>* rows, std::vector<std::string>* names) {
    engine::DBCCODE code{};
    foxpro::dbDinit(&code);
    code.auto_open = 0;
    const QByteArray name = QFile::encodeName(path);
    engine::DBDDATA* data = engine::dbDopen(&code, name.constData(), ::open(name.constData(), O_RDONLY));
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < data->field_count; ++i) names->emplace_back(data->fields[i].name);
    for (long r = 1; r <= engine::dbDreccount(data) && engine::dbDgo(data, r) == 0; ++r) {
      rows->emplace_back();
      for (int i = 0; i < data->field_count; ++i) {
        Value v;
        v.kind = engine::dbFvalue(&data->fields[i], &v.text);
        rows->back().push_back(v);
      }
    }
    engine::dbDclose(data);
  };
  std::vector<std::vector<Value>> before, after;
  std::vector<std::string> old_names, new_names;
  ASSERT_EQ(list_.path, path);
  read(&before, &old_names);
  const QByteArray old_header = ReadAll(path);
  prompts_.Clear();
  EXPECT_EQ(Run(false,
                [&](QDialog* d) {
                  auto* view = d->findChild<app::CBrowStru*>();
                  ASSERT_NE(view, nullptr);
                  ChangeField(d, view, 3, "PAYMENTDAT", 3, "8", "0");  // row 0 is lit: a click would unlight it
                  ChangeField(d, view, 0, "PAYMENTID", 1, "8", "0");
                  Pick(view, 1);  // shown as it is; a new name is all a rename needs
                  SetText(d, D::IDC_NAME, "PROJECT");
                  ASSERT_TRUE(Enabled(d, D::IDC_CHANGE));
                  Click(d, D::IDC_CHANGE);
                  Snap(d, QStringLiteral("vfp-changed"));
                  // The production CDX has a tag on PAYMENTID: closed.
                  Click(d, D::IDC_DONE);
                }),
            1);
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
  const QByteArray new_header = ReadAll(path);
  EXPECT_EQ(new_header[0], old_header[0]);
  EXPECT_EQ(new_header[29], old_header[29]);
  read(&after, &new_names);
  std::vector<std::string> want = old_names;
  want[1] = "PROJECT";
  EXPECT_EQ(new_names, want);
  ASSERT_EQ(after.size(), before.size());
  for (size_t r = 0; r < after.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    EXPECT_EQ(after[r][0].text, before[r][0].text);  // the integer as a number
    EXPECT_EQ(after[r][0].kind, before[r][0].kind == engine::FieldKind::null ? engine::FieldKind::null
                                                                             : engine::FieldKind::number);
    EXPECT_EQ(after[r][1], before[r][1]);  // still an integer (or NULL)
    if (before[r][3].kind == engine::FieldKind::null) {
      EXPECT_EQ(after[r][3].kind, engine::FieldKind::null);
    } else {
      EXPECT_EQ(after[r][3].text, before[r][3].text.substr(0, 10));  // the date of the date-time
    }
    for (size_t i = 4; i + 1 < after[r].size(); ++i) EXPECT_EQ(after[r][i], before[r][i]) << old_names[i];
  }
}

// The type list: a classic table's five types as before; a Visual FoxPro
// table's also Integer, Double, Currency and DateTime.
TEST_F(StructureDialogTest, TheTypeListFollowsTheTableDialect) {
  OpenCust();
  auto types = [](QDialog* d) {
    QStringList texts;
    auto* list = Control<QListWidget>(d, D::IDC_TYPE);
    for (int i = 0; list && i < list->count(); ++i) texts.push_back(list->item(i)->text());
    return texts.join(QLatin1Char(' '));
  };
  EXPECT_EQ(Run(false, [&](QDialog* d) {
              EXPECT_EQ(types(d), QStringLiteral("Character Numeric Logical Date Memo"));
              Click(d, D::IDC_CANCEL);
            }),
            app::IDCANCEL);
  const QString path = OpenPayments();
  if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
  EXPECT_EQ(Run(false, [&](QDialog* d) {
              EXPECT_EQ(types(d),
                        QStringLiteral("Character Numeric Logical Date Memo Integer Double Currency DateTime"));
              Click(d, D::IDC_CANCEL);
            }),
            app::IDCANCEL);
}

// payments.dbf's PAYMENTID (I) made N(8,0), then chosen as Integer again:
// the field is an integer of 4 bytes once more with every value kept; a
// new Currency field and a Double of 3 decimals are added.
TEST_F(StructureDialogTest, AVisualFoxProNumericFieldBecomesAnIntegerAgain) {
  const QString path = OpenPayments();
  if (path.isEmpty()) GTEST_SKIP() << "the corpus is absent";
  auto ids = [&] {
    std::vector<std::string> out;
    engine::DBCCODE code{};
    engine::DBDDATA* data = OpenWritten(&code, path, true);
    EXPECT_NE(data, nullptr);
    if (!data) return out;
    for (long r = 1; r <= engine::dbDreccount(data) && engine::dbDgo(data, r) == 0; ++r) {
      std::string text;
      engine::dbFvalue(&data->fields[0], &text);
      out.push_back(text);
    }
    engine::dbDclose(data);
    return out;
  };
  const std::vector<std::string> before = ids();
  ASSERT_FALSE(before.empty());
  const char version = ReadAll(path)[0];
  prompts_.Clear();
  auto change = [&](int type, const char* width, bool add) {
    EXPECT_EQ(Run(false,
                  [&](QDialog* d) {
                    auto* view = d->findChild<app::CBrowStru*>();
                    ASSERT_NE(view, nullptr);
                    Pick(view, 1);
                    ChangeField(d, view, 0, "PAYMENTID", type, width, "0");
                    if (!add) return Click(d, D::IDC_DONE);
                    AddField(d, "FEE", 7, nullptr, nullptr);
                    AddField(d, "RATE", 6, nullptr, "3");
                    Snap(d, QStringLiteral("vfp-binary-types"));
                    Click(d, D::IDC_DONE);
                  }),
              1);
    for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
  };
  change(1, "8", false);
  EXPECT_EQ(ReadAll(path)[32 + 11], 'N');
  change(5, nullptr, true);
  const QByteArray header = ReadAll(path);
  EXPECT_EQ(header[0], version);
  EXPECT_EQ(header[32 + 11], 'I');
  EXPECT_EQ(header[32 + 16], 4);
  EXPECT_EQ(ids(), before);
  const QByteArray fields = header.left(engine::dbBget16le(reinterpret_cast<const uint8_t*>(header.constData()) + 8));
  const qsizetype fee = fields.indexOf(QByteArray("FEE\0"));
  const qsizetype rate = fields.indexOf(QByteArray("RATE\0"));
  ASSERT_GT(fee, 0);
  ASSERT_GT(rate, 0);
  EXPECT_EQ(fields[fee + 11], 'Y');
  EXPECT_EQ(fields[fee + 16], 8);
  EXPECT_EQ(fields[rate + 11], 'B');
  EXPECT_EQ(fields[rate + 16], 8);
  EXPECT_EQ(fields[rate + 17], 3);
}

// A new table given the Visual FoxPro table type: the type list offers
// the binary types, and the table is the engine's Visual FoxPro table
// (version 0x30, an I, a Y and a T descriptor at their widths) that
// zephol-tool appends a record to and the engine reads back.
TEST_F(StructureDialogTest, ANewVisualFoxProTableWithBinaryTypes) {
  const QString path = fixtures_.Path(QStringLiteral("NEWVFP.DBF"));
  prompts_.QueueFile(path);
  EXPECT_EQ(Run(true,
                [&](QDialog* d) {
                  auto* table_type = Control<QComboBox>(d, D::IDC_TABLE_TYPE);
                  ASSERT_NE(table_type, nullptr);
                  EXPECT_EQ(table_type->currentText(), QStringLiteral("dBASE III"));  // as before
                  EXPECT_EQ(Control<QListWidget>(d, D::IDC_TYPE)->count(), 5);
                  table_type->setCurrentIndex(2);
                  EXPECT_EQ(Control<QListWidget>(d, D::IDC_TYPE)->count(), 9);
                  AddField(d, "ID", 5, nullptr, nullptr);
                  AddField(d, "PRICE", 7, nullptr, nullptr);
                  AddField(d, "STAMP", 8, nullptr, nullptr);
                  AddField(d, "NAME", 0, "12", nullptr);
                  // A binary field needs the Visual FoxPro table type.
                  EXPECT_EQ(Message([&] { table_type->setCurrentIndex(0); }),
                            QStringLiteral("Only Visual FoxPro tables hold the binary types"));
                  EXPECT_EQ(table_type->currentIndex(), 2);
                  Snap(d, QStringLiteral("vfp-new"));
                  Click(d, D::IDC_DONE);
                }),
            1);
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
  const QByteArray header = ReadAll(path);
  ASSERT_GE(header.size(), 32 * 5 + 1 + 263);
  EXPECT_EQ(static_cast<uint8_t>(header[0]), 0x30);
  const struct {
    const char* name;
    char type;
    int length;
  } want[] = {{"ID", 'I', 4}, {"PRICE", 'Y', 8}, {"STAMP", 'T', 8}, {"NAME", 'C', 12}};
  for (size_t i = 0; i < std::size(want); ++i) {
    const QByteArray d = header.mid(32 + 32 * static_cast<qsizetype>(i), 32);
    EXPECT_EQ(QByteArray(d.constData()), QByteArray(want[i].name));  // the name, then zeros
    EXPECT_EQ(d[11], want[i].type) << want[i].name;
    EXPECT_EQ(static_cast<uint8_t>(d[16]), want[i].length) << want[i].name;
  }
  QProcess tool;
  tool.start(QStringLiteral(ZEPHOL_TOOL_PATH),
             {QStringLiteral("append"), path, QStringLiteral("ID=-7"), QStringLiteral("PRICE=12.34"),
              QStringLiteral("STAMP=2026-12-24T10:11:12"), QStringLiteral("NAME=Bergen")});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  engine::DBCCODE code{};
  engine::DBDDATA* data = OpenWritten(&code, path, true);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(engine::dbDreccount(data), 1);
  ASSERT_EQ(engine::dbDgo(data, 1), 0);
  const char* values[] = {"-7", "12.34", "2026-12-24T10:11:12", "Bergen"};
  for (int i = 0; i < 4; ++i) {
    std::string text;
    engine::dbFvalue(&data->fields[i], &text);
    EXPECT_EQ(text.substr(0, std::strlen(values[i])), values[i]) << want[i].name;
  }
  engine::dbDclose(data);
}

}  // namespace
}  // namespace zephol::apptest
