// Tables of other code pages in the application: UTF-8 text typed into the
// form, its memo editor and a browse cell stored as the code page's bytes
// (checked with iconv, not with our own reading), real tables shown as an
// independent reader reads them, a character the code page cannot hold (or
// text wider than the field) refused with the table unchanged, and a seek
// through a key in the table's code page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/data/record_layer.h"
#include "app/data/table_model.h"
#include "app/data/work_area.h"
#include "app/dialogs/add_ed_box.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/index_dialog.h"
#include "app/dialogs/mem_edit_box.h"
#include "app/dialogs/seek_box.h"
#include "app/dialogs/structure_dialog.h"
#include "app/dialogs/use_box.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "harness/app_harness.h"
#include "harness/table_test.h"
#include "support/codepage_cases.h"
#include "support/corpus.h"
#include "support/json_lite.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::apptest {
namespace {

using app::AddEdState;
using app::CAddEdBox;
using app::CBrowBox;
using app::CBrowDlg;
using app::CFieldEdit;
using app::CFieldList;
using app::CIndexDialog;

// CUST.DBF: header 258 bytes, records of 68; NAME C 20 at 1, CITY C 15 at 21, NOTES a memo.
enum Field { kName, kCity, kAge, kAmount, kDue, kPaid, kNotes };
constexpr qsizetype kHeader = 258, kRecord = 68, kNameAt = 1, kCityAt = 21;

using test::CodepageCase;

const CodepageCase& CaseOf(int codepage) {
  for (const CodepageCase& c : test::kCodepageCases)
    if (c.codepage == codepage) return c;
  return test::kCodepageCases[0];
}

// The code page's bytes for `text` by iconv, blank-padded to `width`.
QByteArray Iconv(const CodepageCase& c, const QString& text, qsizetype width = 0) {
  const std::string out = test::commandOutput("printf %s " + test::shellQuoted(text.toStdString()) +
                                              " | iconv -f UTF-8 -t " + c.iconv);
  return QByteArray::fromStdString(out).leftJustified(width, ' ');
}

// Types `text` as a keyboard of another language does: key events that
// carry their characters (a character past U+FFFF as its surrogate pair).
void TypeText(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString ch = text.mid(i, n);
    i += n - 1;
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(widget, &release);
  }
}

void Press(QWidget* dialog, int id) {
  auto* button = app::FindControl<QPushButton>(dialog, id);
  ASSERT_NE(button, nullptr) << id;
  QTest::mouseClick(button, Qt::LeftButton);
}

class CodepageApp : public TableTest {
 protected:
  // CUST.DBF and its memo file, byte 29 set to `driver`, opened as the current table.
  QString OpenCust(uint8_t driver) {
    const QString path = fixtures_.Copy("CUST.DBF");
    fixtures_.Copy("CUST.DBT");
    QByteArray bytes = ReadAll(path);
    bytes[29] = static_cast<char>(driver);
    test::writeFile(path.toStdString(), bytes.toStdString());
    EXPECT_TRUE(app::OpenTableFile(path, list_));
    return path;
  }
  QByteArray Files(const QString& path) { return ReadAll(path) + ReadAll(fixtures_.Path(QStringLiteral("CUST.DBT"))); }
  // Runs the form on record `recno`; `action` works it and ends it.
  void Form(long recno, const std::function<void(CAddEdBox*)>& action) {
    list_.current_record = static_cast<int32_t>(recno);
    CFieldList fields;
    CAddEdBox form(false, &fields, &list_, AddEdState::kEdit, nullptr);
    OnModal([&](QDialog* d) {
      ProcessEvents();
      action(static_cast<CAddEdBox*>(d));
    });
    form.DoModal();
  }
  // Runs the browse window; the action's end clicks OK.
  void Browse(const std::function<void(CBrowDlg*, CBrowBox*)>& action) {
    CFieldList fields;
    CBrowDlg dialog(nullptr, &list_, &fields, 0);
    OnModal([&](QDialog* d) {
      auto* browse = static_cast<CBrowDlg*>(d);
      ProcessEvents();
      action(browse, browse->grid());
      QTest::mouseClick(app::FindControl<QPushButton>(d, CBrowDlg::IDC_OK), Qt::LeftButton);
    });
    dialog.DoModal();
  }
  static CFieldEdit* Editor(CAddEdBox* form, int field) {
    return app::FindControl<CFieldEdit>(form, CAddEdBox::IDC_FIRST_EDITOR + field);
  }
  // Types `text` into the editor of `field` (entered by the keyboard: typing replaces the value).
  static void TypeInto(CAddEdBox* form, int field, const QString& text) {
    CFieldEdit* editor = Editor(form, field);
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    TypeText(editor, text);
  }
  // F2 on row `row`, column `column` of the grid, `text` typed, Enter.
  static void EditCell(CBrowBox* grid, int row, int column, const QString& text) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(grid->columnViewportPosition(column) + 4, grid->rowViewportPosition(row) + 2));
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    TypeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    ProcessEvents();
  }
  // Runs the structure editor on a new table (`new_table`) or the current one.
  int Structure(bool new_table, const std::function<void(QDialog*)>& action) {
    CFieldList fields;
    app::CStructureDialog dialog(nullptr, new_table, &fields, &list_);
    OnModal([&](QDialog* d) {
      ProcessEvents();
      action(d);
    });
    return dialog.DoModal();
  }
  // Types a Character field of width 10 named `name` and presses Add.
  static void AddField(QDialog* d, const QString& name) {
    auto* type = app::FindControl<QListWidget>(d, app::CStructureDialog::IDC_TYPE);
    type->setCurrentRow(-1);
    app::FindControl<QLineEdit>(d, app::CStructureDialog::IDC_WIDTH)->clear();
    app::FindControl<QLineEdit>(d, app::CStructureDialog::IDC_NAME)->setText(name);
    type->setCurrentRow(0);
    app::FindControl<QLineEdit>(d, app::CStructureDialog::IDC_WIDTH)->setText(QStringLiteral("10"));
    Press(d, app::CStructureDialog::IDC_ADD);
  }
  static QComboBox* CodepageChoice(QDialog* d) {
    return app::FindControl<QComboBox>(d, app::CStructureDialog::IDC_CODEPAGE);
  }
  // The one box shown says `said`; the boxes are cleared.
  void ExpectOneBox(const QString& said, const char* where) {
    ASSERT_EQ(prompts_.boxes().size(), 1u) << where;
    EXPECT_TRUE(prompts_.boxes()[0].text.contains(said)) << where << ": " << prompts_.boxes()[0].text.toStdString();
    prompts_.Clear();
  }
  bool RunTool(const QStringList& args) {
    QProcess tool;
    tool.setWorkingDirectory(fixtures_.dir());
    tool.start(QStringLiteral(ZEPHOL_TOOL_PATH), args);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  }
};

class CodepageTyped : public CodepageApp, public ::testing::WithParamInterface<CodepageCase> {};

TEST_P(CodepageTyped, TextTypedIsStoredAsTheCodePagesBytesAndShownBack) {
  const CodepageCase& c = GetParam();
  const QString text = QString::fromUtf8(c.text);
  const QString memo = QStringLiteral("memo ") + text;
  const QString path = OpenCust(c.driver);
  EXPECT_EQ(list_.codepage.number(), c.codepage);
  Form(1, [&](CAddEdBox* form) {
    TypeInto(form, kName, text);
    OnModal([&](QDialog* d) {
      auto* editor = app::FindControl<QPlainTextEdit>(d, app::CMemEditBox::IDC_TEXT);
      ASSERT_NE(editor, nullptr);
      editor->selectAll();
      TypeText(editor, memo);
      Press(d, app::CMemEditBox::IDC_SAVE);
    });
    form->EditMemo(kNotes);
    Snap(form, QStringLiteral("typed"));
    Press(form, CAddEdBox::IDC_SAVE);
  });
  EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
  EXPECT_EQ(ReadAll(path).mid(kHeader + kNameAt, 20), Iconv(c, text, 20));
  EXPECT_TRUE(ReadAll(fixtures_.Path(QStringLiteral("CUST.DBT"))).contains(Iconv(c, memo)));
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    EditCell(grid, 1, 1 + kCity, text);
    EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
    EXPECT_EQ(ReadAll(path).mid(kHeader + kRecord + kCityAt, 15), Iconv(c, text, 15));
    // The grid reads both back as typed.
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 1 + kName)).toString().trimmed(), text);
    EXPECT_EQ(grid->model()->data(grid->model()->index(1, 1 + kCity)).toString().trimmed(), text);
    Snap(dialog, QStringLiteral("shown"));
  });
  CFieldList fields;
  app::BuildFieldList(list_, fields);
  list_.current_record = 1;
  ASSERT_EQ(app::ReadRecord(list_, fields), QString());
  EXPECT_EQ(app::CMemEditBox::ToEditor(list_.codepage, fields[kNotes].memo), memo);
}

TEST_P(CodepageTyped, ACharacterTheCodePageCannotHoldIsRefusedAndNothingIsWritten) {
  const CodepageCase& c = GetParam();
  const QString foreign = QString::fromUtf8(c.foreign);
  const QString named = QStringLiteral("(%1) cannot be stored: this table's code page is %2")
                            .arg(QString::fromLatin1(c.foreign_code), QString::fromLatin1(c.name));
  const QString path = OpenCust(c.driver);
  const QByteArray before = Files(path);
  auto expect_refused = [&](const char* where) {
    ASSERT_EQ(prompts_.boxes().size(), 1u) << where;
    EXPECT_TRUE(prompts_.boxes()[0].text.contains(named)) << where << ": " << prompts_.boxes()[0].text.toStdString();
    EXPECT_TRUE(prompts_.boxes()[0].text.contains(QString::fromUtf8(c.foreign))) << where;
    prompts_.Clear();
  };
  Form(1, [&](CAddEdBox* form) {
    TypeInto(form, kCity, foreign);
    expect_refused("form");
    OnModal([&](QDialog* d) {
      auto* editor = app::FindControl<QPlainTextEdit>(d, app::CMemEditBox::IDC_TEXT);
      ASSERT_NE(editor, nullptr);
      TypeText(editor, foreign);
      Press(d, app::CMemEditBox::IDC_SAVE);
      expect_refused("memo");
      EXPECT_TRUE(d->isVisible());
      Press(d, app::CMemEditBox::IDC_CANCEL);
    });
    form->EditMemo(kNotes);
    Press(form, CAddEdBox::IDC_SAVE);
  });
  Browse([&](CBrowDlg*, CBrowBox* grid) {
    EditCell(grid, 1, 1 + kCity, foreign);
    expect_refused("grid");
  });
  EXPECT_TRUE(Files(path) == before) << "the table changed";
}

// The structure editor names a new table's fields in the code page chosen
// for it and a changed table's in the table's own; a name the code page
// cannot hold is refused, naming the character and the code page, and
// nothing is written.
TEST_P(CodepageTyped, TheStructureEditorStoresFieldNamesInTheTablesCodePage) {
  const CodepageCase& c = GetParam();
  const QString name = QString::fromUtf8(c.text).toUpper().section(QLatin1Char(' '), 0, 0);
  const QString foreign = QString::fromUtf8(c.foreign).toUpper();
  const QString code = QString::number(foreign.toUcs4()[0], 16).toUpper().rightJustified(4, QLatin1Char('0'));
  const QString refused = QStringLiteral("\"%1\" (U+%2) cannot be stored: this table's code page is %3")
                              .arg(foreign, code, QString::fromLatin1(c.name));
  const QString path = fixtures_.Path(QStringLiteral("NEW.DBF"));
  prompts_.QueueFile(path);
  EXPECT_EQ(Structure(true,
                      [&](QDialog* d) {
                        app::ChooseCodepage(CodepageChoice(d), c.codepage);
                        AddField(d, foreign + QStringLiteral("X"));
                        ExpectOneBox(refused, "new");
                        AddField(d, name);
                        EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
                        Snap(d, QStringLiteral("named"));
                        Press(d, app::CStructureDialog::IDC_DONE);
                      }),
            1);
  QByteArray bytes = ReadAll(path);
  EXPECT_EQ(static_cast<uint8_t>(bytes[29]), c.driver);
  EXPECT_EQ(bytes.mid(8, 2), QByteArray("\x41\x00", 2));  // one field: 32 + 32 + 1 bytes of header
  EXPECT_EQ(bytes.mid(32, 11), Iconv(c, name).leftJustified(11, '\0'));

  // Modify Structure: the table's code page holds the names; a refused one
  // leaves the files as they were.
  EXPECT_EQ(list_.codepage.number(), c.codepage);
  EXPECT_EQ(Structure(false,
                      [&](QDialog* d) {
                        AddField(d, foreign);
                        ExpectOneBox(refused, "changed");
                        Press(d, app::CStructureDialog::IDC_CANCEL);
                      }),
            app::IDCANCEL);
  EXPECT_EQ(ReadAll(path), bytes);
  EXPECT_FALSE(QFile::exists(fixtures_.Path(QStringLiteral("NEW.BAK"))));
  const QString second = name + QStringLiteral("2");
  EXPECT_EQ(Structure(false,
                      [&](QDialog* d) {
                        AddField(d, second);
                        Press(d, app::CStructureDialog::IDC_DONE);
                      }),
            1);
  bytes = ReadAll(path);
  EXPECT_EQ(bytes.mid(64, 11), Iconv(c, second).leftJustified(11, '\0'));
}

INSTANTIATE_TEST_SUITE_P(CodePages, CodepageTyped, ::testing::ValuesIn(test::kCodepageCases),
                         [](const auto& info) { return std::to_string(info.param.codepage); });

// A double-byte code page: the field's width counts the bytes the text
// takes. Eight Chinese characters fill 16 of CITY's 15 bytes: refused.
TEST_F(CodepageApp, TextWiderThanTheFieldInADoubleBytePageIsRefused) {
  const QString path = OpenCust(0x7A);
  const QByteArray before = Files(path);
  const QString eight = QString::fromUtf8("\xE5\x8C\x97").repeated(8);
  const QString said = QStringLiteral("takes 16 bytes in Windows-936, more than the field's 15");
  Form(1, [&](CAddEdBox* form) {
    TypeInto(form, kCity, eight);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_TRUE(prompts_.boxes()[0].text.contains(said)) << prompts_.boxes()[0].text.toStdString();
    // The seven that fit stay.
    EXPECT_EQ(Editor(form, kCity)->text().trimmed(), eight.left(7));
    Press(form, CAddEdBox::IDC_CANCEL);
  });
  prompts_.Clear();
  Browse([&](CBrowDlg*, CBrowBox* grid) {
    EditCell(grid, 1, 1 + kCity, eight);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_TRUE(prompts_.boxes()[0].text.contains(said)) << prompts_.boxes()[0].text.toStdString();
  });
  EXPECT_TRUE(Files(path) == before) << "the table changed";
}

// The Seek box seeks the key as the table stores it: a Windows-1251 key
// typed in the form finds its record through an NTX built on CITY.
TEST_F(CodepageApp, SeekFindsAKeyTypedInTheTablesCodePage) {
  const QString path = OpenCust(0xC9);
  const QString moscow = QString::fromUtf8("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0");
  list_.CloseAll();
  ASSERT_TRUE(RunTool({QStringLiteral("set"), QStringLiteral("CUST.DBF"), QStringLiteral("5"),
                       QStringLiteral("CITY=") + moscow}));
  ASSERT_TRUE(RunTool({QStringLiteral("index"), QStringLiteral("CUST.DBF"), QStringLiteral("CITY.NTX"),
                       QStringLiteral("CITY")}));
  ASSERT_TRUE(app::OpenTableFile(path, list_));
  prompts_.QueueFile(fixtures_.Path(QStringLiteral("CITY.NTX")));
  const app::ChosenIndex chosen = app::ChooseIndexFile(nullptr, list_, true);
  ASSERT_TRUE(list_.OpenIndexFile(chosen.path, chosen.handle, true));
  Form(1, [&](CAddEdBox* form) {
    OnModal([&](QDialog* d) {
      TypeText(app::FindControl<QLineEdit>(d, app::CSeekBox::IDC_KEY), moscow);
      Press(d, app::CSeekBox::IDC_OK);
    });
    Press(form, CAddEdBox::IDC_SEEK);
    EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
    EXPECT_EQ(form->state().current_record(), 5);
    // A key the code page cannot hold is in no record: said, and the box stays for correction.
    OnModal([&](QDialog* d) {
      TypeText(app::FindControl<QLineEdit>(d, app::CSeekBox::IDC_KEY), QString::fromUtf8("\xC3\xA9"));
      Press(d, app::CSeekBox::IDC_OK);
      ASSERT_EQ(prompts_.boxes().size(), 1u);
      EXPECT_TRUE(prompts_.boxes()[0].text.contains(QStringLiteral("(U+00E9) cannot be stored: this table's code page is Windows-1251")))
          << prompts_.boxes()[0].text.toStdString();
      EXPECT_TRUE(d->isVisible());
      Press(d, app::CSeekBox::IDC_CANCEL);
    });
    Press(form, CAddEdBox::IDC_SEEK);
    EXPECT_EQ(form->state().current_record(), 5);
    Press(form, CAddEdBox::IDC_CANCEL);
  });
}

// A table whose header says nothing (byte 29 is 0) but holds DOS-866 text:
// Select/Use reads it in the code page the user says, without touching the
// header, until the user asks for it to be written there.
TEST_F(CodepageApp, TheUseBoxSaysTheCodePageAndWritesItOnlyWhenAsked) {
  const QString path = OpenCust(0x00);
  QByteArray bytes = ReadAll(path);
  bytes.replace(kHeader + kCityAt, 6, QByteArray("\x8C\xAE\xE1\xAA\xA2\xA0"));  // Москва in DOS-866
  test::writeFile(path.toStdString(), bytes.toStdString());
  const QString moscow = QString::fromUtf8("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0");
  auto use = [&](int codepage, bool write) {
    app::CUseBox box(nullptr, &list_);
    OnModal([&](QDialog* d) {
      app::FindControl<QListWidget>(d, app::CUseBox::IDC_LIST)->setCurrentRow(0);
      auto* choice = app::FindControl<QComboBox>(d, app::CUseBox::IDC_CODEPAGE);
      ASSERT_NE(choice, nullptr);
      EXPECT_EQ(choice->itemText(0).toStdString(), "As the table says (Windows-1252)");
      app::ChooseCodepage(choice, codepage);
      app::FindControl<QCheckBox>(d, app::CUseBox::IDC_WRITE_CODEPAGE)->setChecked(write);
      Snap(d, QStringLiteral("codepage"));
      Press(d, app::CUseBox::IDC_OK);
    });
    box.DoModal();
  };
  auto city = [&] {
    app::CTableModel rows(&list_, false);
    return rows.data(rows.index(0, 1 + kCity)).toString().trimmed();
  };
  EXPECT_NE(city(), moscow);
  use(866, false);
  EXPECT_EQ(list_.codepage.number(), 866);
  EXPECT_EQ(city(), moscow);
  EXPECT_EQ(ReadAll(path), bytes);  // the header keeps its 0
  use(866, true);
  QByteArray marked = bytes;
  marked[29] = static_cast<char>(0x65);
  EXPECT_EQ(ReadAll(path), marked);
  EXPECT_EQ(city(), moscow);
  EXPECT_TRUE(prompts_.boxes().empty());
}

// A new table gets the code page chosen in the structure editor as byte 29.
TEST_F(CodepageApp, TheStructureEditorSetsANewTablesCodePage) {
  const QString path = fixtures_.Path(QStringLiteral("NEW.DBF"));
  prompts_.QueueFile(path);
  CFieldList fields;
  app::CStructureDialog dialog(nullptr, true, &fields, &list_);
  OnModal([&](QDialog* d) {
    ProcessEvents();
    app::FindControl<QLineEdit>(d, app::CStructureDialog::IDC_NAME)->setText(QStringLiteral("CITY"));
    app::FindControl<QListWidget>(d, app::CStructureDialog::IDC_TYPE)->setCurrentRow(0);
    app::FindControl<QLineEdit>(d, app::CStructureDialog::IDC_WIDTH)->setText(QStringLiteral("15"));
    Press(d, app::CStructureDialog::IDC_ADD);
    auto* choice = app::FindControl<QComboBox>(d, app::CStructureDialog::IDC_CODEPAGE);
    ASSERT_NE(choice, nullptr);
    app::ChooseCodepage(choice, 1251);
    Snap(d, QStringLiteral("codepage"));
    Press(d, app::CStructureDialog::IDC_DONE);
  });
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(static_cast<uint8_t>(ReadAll(path)[29]), 0xC9);
  EXPECT_EQ(list_.codepage.number(), 1251);
}

// The names typed follow the code page chosen after them; a code page that
// cannot hold one of them, or holds it in more than a name's 10 bytes, is
// refused and the choice goes back.
TEST_F(CodepageApp, ANewTablesNamesFollowTheCodePageChosenOrTheChoiceIsRefused) {
  const QString moscow = QString::fromUtf8(CaseOf(1251).text);
  const QString name = moscow.toUpper();
  const QString path = fixtures_.Path(QStringLiteral("NEW.DBF"));
  prompts_.QueueFile(path);
  EXPECT_EQ(Structure(true,
                      [&](QDialog* d) {
                        app::ChooseCodepage(CodepageChoice(d), 1251);
                        AddField(d, name);
                        app::ChooseCodepage(CodepageChoice(d), 866);
                        EXPECT_TRUE(prompts_.boxes().empty()) << prompts_.boxes()[0].text.toStdString();
                        app::ChooseCodepage(CodepageChoice(d), 1252);
                        ExpectOneBox(QStringLiteral("(U+041C) cannot be stored: this table's code page is "
                                                    "Windows-1252"),
                                     "1252");
                        EXPECT_EQ(app::ChosenCodepage(CodepageChoice(d)), 866);
                        app::ChooseCodepage(CodepageChoice(d), 936);
                        ExpectOneBox(QStringLiteral("The field name \"%1\" takes 12 bytes in Windows-936, more than "
                                                    "the 10 a field name holds")
                                         .arg(name),
                                     "936");
                        EXPECT_EQ(app::ChosenCodepage(CodepageChoice(d)), 866);
                        Press(d, app::CStructureDialog::IDC_DONE);
                      }),
            1);
  const QByteArray bytes = ReadAll(path);
  EXPECT_EQ(static_cast<uint8_t>(bytes[29]), 0x65);
  EXPECT_EQ(bytes.mid(32, 11), Iconv(CaseOf(866), name).leftJustified(11, '\0'));
}

// A FOR condition with a Cyrillic literal on a Windows-1251 table is stored
// and evaluated in the table's bytes: the tag holds the records whose CITY
// is that text. A literal the code page cannot hold is refused, said under
// the field and when Create is pressed, and nothing is made.
TEST_F(CodepageApp, AnIndexConditionWithATextLiteralSelectsInTheTablesCodePage) {
  const QString path = OpenCust(0xC9);
  const QString moscow = QString::fromUtf8(CaseOf(1251).text);
  list_.CloseAll();
  for (const char* recno : {"2", "5"})
    ASSERT_TRUE(RunTool({QStringLiteral("set"), QStringLiteral("CUST.DBF"), QString::fromLatin1(recno),
                         QStringLiteral("CITY=") + moscow}));
  ASSERT_TRUE(app::OpenTableFile(path, list_));
  const QString cdx = fixtures_.Path(QStringLiteral("CITIES.CDX"));
  CFieldList fields;
  CIndexDialog dialog(nullptr, &list_, &fields);
  OnModal([&](QDialog* d) {
    ProcessEvents();
    app::FindControl<QAbstractButton>(d, CIndexDialog::IDC_FOXPRO)->click();
    app::FindControl<QLineEdit>(d, CIndexDialog::IDC_FILE_NAME)->setText(QStringLiteral("CITIES"));
    app::FindControl<QLineEdit>(d, CIndexDialog::IDC_TAG_NAME)->setText(QStringLiteral("MOSCOW"));
    app::FindControl<QLineEdit>(d, CIndexDialog::IDC_KEY)->setText(QStringLiteral("NAME"));
    auto* filter = app::FindControl<QLineEdit>(d, CIndexDialog::IDC_FILTER);
    auto* problem = d->findChild<QLabel*>(QString::fromLatin1(CIndexDialog::kFilterProblemName));
    ASSERT_NE(problem, nullptr);
    const QString refused = QStringLiteral("(U+00F6) cannot be stored: this table's code page is Windows-1251");
    filter->setText(QString::fromUtf8("CITY = \"K\xC3\xB6ln\""));
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().contains(refused)) << problem->text().toStdString();
    Press(d, CIndexDialog::IDC_CREATE);
    ExpectOneBox(refused, "create");
    EXPECT_FALSE(QFile::exists(cdx));
    filter->setText(QStringLiteral("CITY = \"") + moscow + QStringLiteral("\""));
    EXPECT_FALSE(problem->isVisible()) << problem->text().toStdString();
    Press(d, CIndexDialog::IDC_CREATE);
    ExpectOneBox(QStringLiteral("Indexing Completed"), "built");
    Snap(d, QStringLiteral("literal"));
    Press(d, CIndexDialog::IDC_DONE);
  });
  dialog.DoModal();
  EXPECT_TRUE(ReadAll(cdx).contains(QByteArray("CITY = \"") + Iconv(CaseOf(1251), moscow) + '"'));
  // The browse in the tag's order shows those records, and no more.
  app::CTableModel rows(&list_, false);
  std::vector<long> selected;
  for (int row = 0; row < rows.rowCount() && rows.RecordAt(row) > 0; ++row) selected.push_back(rows.RecordAt(row));
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<long>{2, 5}));
}

// The memo column shows the first line of a memo cut after so many
// characters: in a double-byte table never in the middle of one.
TEST_F(CodepageApp, TheMemoColumnOfADoubleByteTableEndsOnAWholeCharacter) {
  const QString path = OpenCust(0x7A);
  list_.CloseAll();
  const QString north = QString::fromUtf8("\xE5\x8C\x97");
  test::writeFile(fixtures_.Path(QStringLiteral("MEMO.TXT")).toStdString(),
                  (QStringLiteral("a") + north.repeated(30) + QStringLiteral("\r\nsecond line")).toStdString());
  ASSERT_TRUE(RunTool({QStringLiteral("set"), QStringLiteral("CUST.DBF"), QStringLiteral("1"),
                       QStringLiteral("NOTES=@MEMO.TXT")}));
  ASSERT_TRUE(app::OpenTableFile(path, list_));
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    const QString shown = grid->model()->data(grid->model()->index(0, 1 + kNotes)).toString();
    EXPECT_FALSE(shown.contains(QChar(0xFFFD))) << shown.toStdString();
    EXPECT_EQ(shown, QStringLiteral("a") + north.repeated(app::kMemoColumn - 1));
    Snap(dialog, QStringLiteral("memo"));
  });
}

// Real tables that declare their code page, shown in the browse as the
// independent reader (readers/dbfread.json) reads them: the field names in
// the header, every text value of every record in the cells.
class CorpusBrowse : public CodepageApp, public ::testing::WithParamInterface<const char*> {};

TEST_P(CorpusBrowse, ShowsTheTableAsTheIndependentReaderReadsIt) {
  if (!test::corpusPresent()) GTEST_SKIP() << "the corpus is not there";
  const std::string folder = std::string(ZEPHOL_CORPUS) + "/" + GetParam();
  test::JsonValue reader;
  ASSERT_TRUE(test::loadJson(folder + "/readers/dbfread.json", &reader));
  QString table;
  for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files)) {
    QFile::copy(QString::fromStdString(folder) + QLatin1Char('/') + name, fixtures_.Path(name));
    if (name.endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive)) table = fixtures_.Path(name);
  }
  ASSERT_TRUE(app::OpenTableFile(table, list_));
  const test::JsonValue* fields = reader.member("fields");
  const test::JsonValue* records = reader.member("records");
  ASSERT_TRUE(fields && records);
  Browse([&](CBrowDlg* dialog, CBrowBox* grid) {
    const QAbstractItemModel* model = grid->model();
    ASSERT_EQ(model->rowCount(), static_cast<int>(records->items.size()));
    for (size_t f = 0; f < fields->items.size(); ++f) {
      const int column = static_cast<int>(f) + 1;
      EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString().toStdString(), fields->items[f].items[0].text);
      const std::string type = fields->items[f].items[1].text;
      if (type != "C") continue;
      for (size_t r = 0; r < records->items.size(); ++r) {
        const test::JsonValue& value = records->items[r].items[f];
        if (value.kind != test::JsonValue::string) continue;
        QString want = QString::fromStdString(value.text);
        while (want.endsWith(QLatin1Char(' ')) || want.endsWith(QChar(0))) want.chop(1);
        QString shown = model->data(model->index(static_cast<int>(r), column)).toString();
        while (shown.endsWith(QLatin1Char(' ')) || shown.endsWith(QChar(0))) shown.chop(1);
        ASSERT_EQ(shown.toStdString(), want.toStdString()) << "record " << r + 1 << " field " << f;
      }
    }
    Snap(dialog, QStringLiteral("corpus"));
  });
}

// 001: Windows-1251, 070: Windows-936 (GBK, Chinese field names too), 047: DOS-437.
INSTANTIATE_TEST_SUITE_P(Families, CorpusBrowse, ::testing::Values("001", "070", "047"),
                         [](const auto& info) { return std::string("corpus") + info.param; });

}  // namespace
}  // namespace zephol::apptest
