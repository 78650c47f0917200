#include "app/dialogs/brow_filter_header.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace zephol::app {

CFilterHeader::CFilterHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setObjectName(QStringLiteral("FilterHeader"));
  connect(this, &QHeaderView::sectionResized, this, &CFilterHeader::PlaceEditors);
  connect(this, &QHeaderView::sectionMoved, this, &CFilterHeader::PlaceEditors);
}

void CFilterHeader::MakeEditors(int columns) {
  for (QLineEdit* e : editors_) delete e;
  editors_.assign(static_cast<size_t>(std::max(0, columns)), nullptr);
  for (int c = 1; c < columns; ++c) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("Filter%1").arg(c));
    edit->setFont(font());
    edit->setPlaceholderText(QStringLiteral("="));
    if (model()) edit->setAccessibleName(QStringLiteral("Filter ") + model()->headerData(c, Qt::Horizontal).toString());
    edit->installEventFilter(this);
    edit->setVisible(shown_);
    editors_[static_cast<size_t>(c)] = edit;
  }
  PlaceEditors();
}

QLineEdit* CFilterHeader::editor(int column) const {
  return column >= 0 && static_cast<size_t>(column) < editors_.size() ? editors_[static_cast<size_t>(column)] : nullptr;
}

std::vector<ColumnCondition> CFilterHeader::Conditions() const {
  std::vector<ColumnCondition> out;
  for (size_t c = 1; c < editors_.size(); ++c) {
    if (editors_[c] && !editors_[c]->text().trimmed().isEmpty())
      out.push_back({static_cast<int>(c) - 1, editors_[c]->text()});
  }
  return out;
}

void CFilterHeader::SetFilterShown(bool shown) {
  shown_ = shown;
  for (QLineEdit* e : editors_) {
    if (e) e->setVisible(shown);
  }
  // The view gives the header its new height (its geometries are updated).
  updateGeometry();
  updateGeometries();
}

int CFilterHeader::EditorHeight() const { return shown_ ? fontMetrics().height() + 8 : 0; }

QSize CFilterHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  size.setHeight(size.height() + EditorHeight());
  return size;
}

void CFilterHeader::updateGeometries() {
  // The names keep the top of the header, the edits take the bottom.
  setViewportMargins(0, 0, 0, EditorHeight());
  QHeaderView::updateGeometries();
  PlaceEditors();
}

void CFilterHeader::PlaceEditors() {
  const int height = EditorHeight();
  for (size_t c = 0; c < editors_.size(); ++c) {
    QLineEdit* e = editors_[c];
    if (!e) continue;
    const int column = static_cast<int>(c);
    if (!shown_ || isSectionHidden(column)) {
      e->hide();
      continue;
    }
    e->setGeometry(sectionViewportPosition(column), this->height() - height, sectionSize(column), height);
    e->show();
  }
}

bool CFilterHeader::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: emit applyRequested(); return true;
      case Qt::Key_Escape: emit leaveRequested(); return true;
      default: break;
    }
  }
  return QHeaderView::eventFilter(watched, event);
}

}  // namespace zephol::app
