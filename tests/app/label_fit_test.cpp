// Every label, check box and radio button of the dialogs shows its whole
// text: as wide and as high as its font draws it, at 1x and (in the .2x
// run) at 2x.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <functional>

#include "app/data/work_area.h"
#include "app/dialogs/index_dialog.h"
#include "app/dialogs/pack_box.h"
#include "app/dialogs/structure_dialog.h"
#include "app/dialogs/zap_box.h"
#include "harness/table_test.h"

namespace zephol::apptest {
namespace {

// The texts of `dialog` that do not fit their controls, with the room they have.
QStringList CutTexts(QWidget* dialog) {
  QStringList cut;
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    const int width = metrics.horizontalAdvance(label->text());
    if (width > room.width() || metrics.height() > room.height())
      cut << QStringLiteral("%1 (%2x%3 in %4x%5)")
                 .arg(label->text())
                 .arg(width)
                 .arg(metrics.height())
                 .arg(room.width())
                 .arg(room.height());
  }
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || !(qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))) continue;
    const QSize need = button->sizeHint();
    if (need.width() > button->width() || QFontMetrics(button->font()).height() > button->height())
      cut << QStringLiteral("%1 (%2x%3 in %4x%5)")
                 .arg(button->text())
                 .arg(need.width())
                 .arg(need.height())
                 .arg(button->width())
                 .arg(button->height());
  }
  return cut;
}

class LabelFitTest : public TableTest {
 protected:
  void Check(app::CDialog& dialog) {
    OnModal([&](QDialog* d) {
      ProcessEvents();
      Snap(d, d->objectName());
      EXPECT_TRUE(CutTexts(d).isEmpty()) << d->objectName().toStdString() << ": "
                                         << CutTexts(d).join(QStringLiteral(", ")).toStdString();
      d->reject();
    });
    dialog.DoModal();
  }
};

TEST_F(LabelFitTest, TheDialogsShowTheirWholeTexts) {
  Open("CUST.DBF", {"CUST.DBT"});
  {
    app::CFieldList fields;
    app::CIndexDialog dialog(nullptr, &list_, &fields);
    Check(dialog);
  }
  {
    app::CFieldList fields;
    app::CPackBox dialog(&list_, &fields, nullptr);
    Check(dialog);
  }
  {
    app::CFieldList fields;
    app::CZapBox dialog(&list_, &fields, nullptr);
    Check(dialog);
  }
  for (const bool new_table : {false, true}) {
    app::CFieldList fields;
    app::CStructureDialog dialog(nullptr, new_table, &fields, &list_);
    Check(dialog);
  }
}

}  // namespace
}  // namespace zephol::apptest
