#include "app/dialogs/close_box.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>

#include "app/data/work_area.h"
#include "app/dialogs/sorted_insert.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"

namespace zephol::app {

CCloseBox::CCloseBox(QWidget* parent, CWorkAreaList* list) : CDialog(parent), list_(list) {
  setObjectName(QStringLiteral("CloseBox"));
  setWindowTitle(QStringLiteral("Close Database(s)"));
  SetResizableClientSizeDu(200, 64);

  names_ = new QComboBox(this);
  SetControlId(names_, IDC_NAMES);
  Place(names_, 10, 10, 120, 14, kGrowX);

  auto* close = new QPushButton(QStringLiteral("Close"), this);
  SetControlId(close, IDC_CLOSE);
  Place(close, 146, 8, 44, 14, kMoveX);
  auto* close_all = new QPushButton(QStringLiteral("Close All"), this);
  SetControlId(close_all, IDC_CLOSE_ALL);
  Place(close_all, 146, 26, 44, 14, kMoveX);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDC_CANCEL);
  Place(cancel, 146, 44, 44, 14, kMoveX);

  connect(close, &QPushButton::clicked, this, &CCloseBox::OnClose);
  // Enter closes the table chosen; so does a double-click on a name.
  close->setDefault(true);
  names_->installEventFilter(this);
  connect(names_->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    names_->setCurrentIndex(index.row());
    names_->hidePopup();
    OnClose();
  });
  connect(close_all, &QPushButton::clicked, this, &CCloseBox::OnCloseAll);
  connect(cancel, &QPushButton::clicked, this, &CCloseBox::OnCancel);
}

void CCloseBox::OnInitDialog() {
  if (list_->IsEmpty()) {
    UserPrompts().MessageBox(this, QStringLiteral("No Databases Are Open"), QStringLiteral("Save As"),
                             MB_OK | MB_ICONEXCLAMATION);
  } else {
    for (const auto& area : list_->areas()) InsertSorted(names_, AreaName(*list_, area.get()), area.get());
  }
  // The current table is chosen at first.
  names_->setCurrentIndex(names_->findData(AreaData(list_->current_position)));
}

bool CCloseBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == names_ && event->type() == QEvent::MouseButtonDblClick) {
    OnClose();
    return true;
  }
  return CDialog::eventFilter(watched, event);
}

void CCloseBox::OnClose() {
  if (names_->currentIndex() < 0) return;
  CWorkArea* area = OpenArea(*list_, names_->currentData());
  // Closing the current table leaves none current; closing another keeps it.
  if (area) list_->CloseWorkArea(area);
  EndDialog(1);
}

void CCloseBox::OnCloseAll() {
  list_->CloseAll();
  EndDialog(1);
}

void CCloseBox::OnCancel() { EndDialog(1); }

}  // namespace zephol::app
