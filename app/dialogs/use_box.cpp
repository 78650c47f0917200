#include "app/dialogs/use_box.h"

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/data/codepage_mark.h"
#include "app/data/work_area.h"
#include "app/dialogs/sorted_insert.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"
#include "engine/core/codepage.h"

namespace zephol::app {

CUseBox::CUseBox(QWidget* parent, CWorkAreaList* list) : CDialog(parent), list_(list) {
  setObjectName(QStringLiteral("UseBox"));
  setWindowTitle(QStringLiteral("Select/Use Database"));
  SetResizableClientSizeDu(186, 130);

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

  auto* label = new QLabel(QStringLiteral("Code page:"), this);
  Place(label, 10, 96, 40, 8, kMoveY);
  codepage_ = new QComboBox(this);
  SetControlId(codepage_, IDC_CODEPAGE);
  Place(codepage_, 52, 94, 124, 12, kMoveY | kGrowX);
  AddCodepageItems(codepage_, QStringLiteral("As the table says"));
  write_codepage_ = new QCheckBox(QStringLiteral("Write it into the table's header"), this);
  SetControlId(write_codepage_, IDC_WRITE_CODEPAGE);
  Place(write_codepage_, 10, 112, 166, 10, kMoveY);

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
  const QList<QListWidgetItem*> selected = names_->selectedItems();
  const CWorkArea* area = selected.isEmpty() ? nullptr : OpenArea(*list_, selected.front()->data(Qt::UserRole));
  if (!area) return;
  // The first choice names what the header declares.
  uint8_t header[64] = {};
  const ssize_t n = ::pread(area->handle, header, sizeof header, 0);
  const int declared = engine::dbUcodepage_of_header(header, n > 0 ? static_cast<size_t>(n) : 0);
  codepage_->setItemText(0, QStringLiteral("As the table says (%1)")
                                .arg(QString::fromStdString(engine::dbUcodepage_name(declared))));
  ChooseCodepage(codepage_, area->codepage);
  write_codepage_->setChecked(false);
}

void CUseBox::OnOk() {
  const QList<QListWidgetItem*> selected = names_->selectedItems();
  if (selected.isEmpty()) return;
  CWorkArea* area = OpenArea(*list_, selected.front()->data(Qt::UserRole));
  if (area) {
    area->codepage = ChosenCodepage(codepage_);
    if (area->codepage && write_codepage_->isChecked()) {
      const QString why = WriteCodepageMark(*area, area->codepage);
      // Written, the header says it from now on.
      if (why.isEmpty()) area->codepage = 0;
      else UserPrompts().MessageBox(this, why, QStringLiteral("Code Page"), MB_OK | MB_ICONEXCLAMATION);
    }
    list_->SelectWorkArea(area);
    list_->ReopenCurrent();
  }
  EndDialog(1);
}

void CUseBox::OnCancel() { EndDialog(1); }

}  // namespace zephol::app
