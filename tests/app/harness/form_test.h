// The base of the tests that drive the add/edit form: running it on the
// current table, finding a field's editor, typing into it, pressing a
// button.
#pragma once

#include <QPushButton>
#include <QTest>

#include <functional>

#include "app/dialogs/add_ed_box.h"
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
  static void Press(QWidget* dialog, int id) {
    auto* button = app::FindControl<QPushButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
};

}  // namespace zephol::apptest
