#include "app/dialogs/use_box.h"

#include <QListWidget>
#include <QPushButton>

#include "app/data/work_area.h"
#include "app/dialogs/sorted_insert.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"

namespace zephol::app {

CUseBox::CUseBox(QWidget* parent, CWorkAreaList* list) : CDialog(parent), list_(list) {
  setObjectName(QStringLiteral("UseBox"));
  setWindowTitle(QStringLiteral("Select/Use Database"));
  SetResizableClientSizeDu(186, 100);

  names_ = new QListWidget(this);
  SetControlId(names_, IDC_LIST);
  Place(names_, 10, 10, 110, 80, kGrowX | kGrowY);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok_, IDC_OK);
  Place(ok_, 132, 10, 44, 14, kMoveX);
  ok_disabled_ = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok_disabled_, IDC_OK_DISABLED);
  ok_disabled_->setEnabled(false);
  Place(ok_disabled_, 132, 10, 44, 14, kMoveX);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDC_CANCEL);
  Place(cancel, 132, 30, 44, 14, kMoveX);

  connect(names_, &QListWidget::itemSelectionChanged, this, &CUseBox::OnSelectionChange);
  // A double-click picks the name and confirms it.
  connect(names_, &QListWidget::itemDoubleClicked, this, [this] {
    OnSelectionChange();
    OnOk();
  });
  connect(ok_, &QPushButton::clicked, this, &CUseBox::OnOk);
  connect(cancel, &QPushButton::clicked, this, &CUseBox::OnCancel);
}

void CUseBox::OnInitDialog() {
  for (const auto& area : list_->areas()) InsertSorted(names_, AreaName(*list_, area.get()), area.get());
  names_->setCurrentRow(-1);
  names_->clearSelection();
  ok_->hide();
  ok_disabled_->show();
}

void CUseBox::OnSelectionChange() {
  if (list_->IsEmpty()) {
    UserPrompts().MessageBox(this, QStringLiteral("Open a File First"), QString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ok_->show();
  ok_disabled_->hide();
  // Enter confirms the name picked.
  ok_->setDefault(true);
}

void CUseBox::OnOk() {
  const QList<QListWidgetItem*> selected = names_->selectedItems();
  if (selected.isEmpty()) return;
  CWorkArea* area = OpenArea(*list_, selected.front()->data(Qt::UserRole));
  if (area) {
    list_->SelectWorkArea(area);
    list_->ReopenCurrent();
  }
  EndDialog(1);
}

void CUseBox::OnCancel() { EndDialog(1); }

}  // namespace zephol::app
