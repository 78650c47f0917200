// The base of the tests that drive the add/edit form: running it on the
// current table, finding a field's editor, typing into it, pressing a
// button.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <functional>

#include "app/dialogs/add_ed_box.h"
#include "app/dialogs/mem_edit_box.h"
#include "app/platform/controls.h"
#include "harness/table_test.h"

namespace zephol::apptest {

class FormTest : public TableTest {
 protected:
  // Runs the form; `action` works it and ends it.
  void Form(int mode, const std::function<void(app::CAddEdBox*)>& action) {
    app::CFieldList fields;
    app::CAddEdBox form(false, &fields, &list_, mode, nullptr);
    bool ran = false;
    OnModal([&](QDialog* d) {
      ran = true;
      ProcessEvents();
      action(static_cast<app::CAddEdBox*>(d));
    });
    form.DoModal();
    EXPECT_TRUE(ran);
  }
  static app::CFieldEdit* Editor(app::CAddEdBox* form, int field) {
    return app::FindControl<app::CFieldEdit>(form, app::CAddEdBox::IDC_FIRST_EDITOR + field);
  }
  static void Type(app::CAddEdBox* form, int field, const char* keys) {
    app::CFieldEdit* editor = Editor(form, field);
    ASSERT_NE(editor, nullptr) << field;
    editor->setFocus();
    QTest::keyClicks(editor, QString::fromLatin1(keys));
  }
  // Types `lines` into the memo editor of field `field`, takes its picture
  // as `snap`, and saves them there.
  static void TypeMemo(app::CAddEdBox* form, int field, const QStringList& lines,
                       const QString& snap = QStringLiteral("memo")) {
    OnModal([&](QDialog* d) {
      auto* text = app::FindControl<QPlainTextEdit>(d, app::CMemEditBox::IDC_TEXT);
      ASSERT_NE(text, nullptr);
      text->selectAll();
      for (int i = 0; i < lines.size(); ++i) {
        if (i) QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, lines[i]);
      }
      Snap(d, snap);
      Press(d, app::CMemEditBox::IDC_SAVE);
    });
    form->EditMemo(field);
  }
  static void Press(QWidget* dialog, int id) {
    auto* button = app::FindControl<QPushButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
};

}  // namespace zephol::apptest
