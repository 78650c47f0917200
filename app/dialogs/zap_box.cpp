#include "app/dialogs/zap_box.h"

#include <QLabel>
#include <QPushButton>

#include "app/data/record_layer.h"
#include "app/data/table_pack.h"
#include "app/data/work_area.h"
#include "app/dialogs/table_notice.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"

namespace zephol::app {

CZapBox::CZapBox(CWorkAreaList* list, CFieldList* fields, QWidget* parent)
    : CDialog(parent), list_(list), fields_(fields) {
  setObjectName(QStringLiteral("ZapBox"));
  setWindowTitle(QStringLiteral("ZAP A Database"));
  SetClientSizeDu(257, 101);

  auto* question = new QLabel(
      QStringLiteral("If you are absolutely certain that you want to zero out all the records in the currently "
                     "selected database, click on the OK button.   "),
      this);
  question->setWordWrap(true);
  question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Place(question, 35, 22, 182, 30);
  table_ = new QLabel(this);
  SetControlId(table_, IDC_TABLE);
  Place(table_, 35, 8, 182, 10);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  ok->setAutoDefault(false);
  Place(ok, 39, 75, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDC_CANCEL);
  cancel->setDefault(true);
  Place(cancel, 160, 77, 50, 14);

  connect(ok, &QPushButton::clicked, this, &CZapBox::OnOK);
  connect(cancel, &QPushButton::clicked, this, &CZapBox::OnCancel);
}

void CZapBox::OnInitDialog() {
  OpenDatabase(this, false, *list_, *fields_);
  if (fields_->empty() || RefuseIfReadOnly(this, *list_)) {
    EndDialog(1);
    return;
  }
  table_->setText(TableAndCount(*list_));
}

void CZapBox::OnOK() {
  const QString table = list_->file_title.toUpper();
  const int32_t before = list_->record_count;
  if (PackCurrentTable(*list_, true, PackProgress{}))
    UserPrompts().MessageBox(this, QStringLiteral("%1 is zapped: its %2 records are removed.").arg(table).arg(before),
                             QStringLiteral("Zap"), MB_OK | MB_ICONASTERISK);
  EndDialog(1);
}

void CZapBox::OnCancel() { EndDialog(IDCANCEL); }

}  // namespace zephol::app
