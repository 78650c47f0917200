#include "app/dialogs/zap_box.h"

#include <QLabel>
#include <QPushButton>

#include "app/data/record_layer.h"
#include "app/data/table_pack.h"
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
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  ok->setDefault(true);
  Place(ok, 39, 75, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDC_CANCEL);
  Place(cancel, 160, 77, 50, 14);

  connect(ok, &QPushButton::clicked, this, &CZapBox::OnOK);
  connect(cancel, &QPushButton::clicked, this, &CZapBox::OnCancel);
}

void CZapBox::OnInitDialog() {
  OpenDatabase(this, false, *list_, *fields_);
  if (fields_->empty()) EndDialog(1);
}

void CZapBox::OnOK() {
  PackCurrentTable(*list_, true, PackProgress{});
  EndDialog(1);
}

void CZapBox::OnCancel() { EndDialog(IDCANCEL); }

}  // namespace zephol::app
