#include "app/dialogs/brow_stru.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/platform/codepage.h"
#include "app/platform/painting.h"

namespace zephol::app {

namespace {

constexpr int kFixedRows = 13;  // beyond this many fields a change resets the view

}  // namespace

CBrowStru::CBrowStru(CFieldList* fields, const TableCodepage* codepage, QWidget* parent)
    : QWidget(parent), fields_(fields), codepage_(codepage) {
  setObjectName(QStringLiteral("BrowStru"));
  setFocusPolicy(Qt::StrongFocus);
  setFont(FixedFont(11, 7));
  scroll_ = new QScrollBar(Qt::Vertical, this);
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
    first_visible_ = value;
    update();
  });
}

QString CBrowStru::RowText(const CFieldInfo& field, const TableCodepage& codepage) {
  const QByteArray rest =
      QByteArray("   ") + field.edit_type() + field.width.rightJustified(8) + field.decimals.rightJustified(8);
  return codepage.Text(field.name).leftJustified(8, QLatin1Char(' '), true) + QString::fromLatin1(rest);
}

int CBrowStru::visible_rows() const {
  const int rows = height() / line_height_;
  return rows > 0 ? rows : 1;
}

void CBrowStru::TakeMetrics() {
  const QFontMetrics metrics(font());
  line_height_ = metrics.height() + metrics.leading();
  if (line_height_ < 1) line_height_ = 1;
  highlighted_ = 0;
  first_visible_ = 0;
  SetScrollRange();
  scroll_->setValue(0);
}

void CBrowStru::SetScrollRange() {
  const int range = static_cast<int>(fields_->size()) - visible_rows();
  scroll_->setRange(0, range > 0 ? range : 0);  // clamps the first row shown
  scroll_->setPageStep(visible_rows());
}

void CBrowStru::resizeEvent(QResizeEvent*) {
  const int bar = scroll_->sizeHint().width();
  scroll_->setGeometry(width() - bar, 0, bar, height());
  // The first size takes the metrics; a window grown or shrunk later keeps
  // the highlighted row and only shows more or fewer rows.
  if (!metrics_taken_) {
    TakeMetrics();
    metrics_taken_ = true;
  } else {
    SetScrollRange();
  }
}

void CBrowStru::FieldsChanged() {
  if (static_cast<int>(fields_->size()) > kFixedRows) {
    TakeMetrics();
  } else {
    SetScrollRange();
  }
  if (highlighted_ >= static_cast<int>(fields_->size())) highlighted_ = -1;
  update();
}

void CBrowStru::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const SystemColors colors = GetSystemColors(this);
  painter.fillRect(rect(), colors.window);
  painter.setFont(font());
  const int count = static_cast<int>(fields_->size());
  for (int row = first_visible_, y = 0; row < count && y < height(); ++row, y += line_height_) {
    const bool lit = row == highlighted_;
    if (lit) painter.fillRect(0, y, width(), line_height_, colors.highlight);
    painter.setPen(lit ? colors.highlight_text : colors.window_text);
    painter.drawText(QRect(2, y, width(), line_height_), Qt::AlignLeft | Qt::AlignVCenter,
                     RowText((*fields_)[static_cast<size_t>(row)], *codepage_));
  }
}

void CBrowStru::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus();
  const int row = static_cast<int>(event->position().y()) / line_height_ + first_visible_;
  highlighted_ = row == highlighted_ || row >= static_cast<int>(fields_->size()) ? -1 : row;
  update();
  if (highlighted_ >= 0) emit RowClicked(highlighted_);
}

void CBrowStru::ScrollTo(int row) {
  scroll_->setValue(row);  // clamped to the range
  first_visible_ = scroll_->value();
  update();
}

void CBrowStru::ShowHighlight() {
  if (highlighted_ < first_visible_) ScrollTo(highlighted_);
  else if (highlighted_ >= first_visible_ + visible_rows()) ScrollTo(highlighted_ - visible_rows() + 1);
  update();
}

void CBrowStru::MoveUp() {
  const int count = static_cast<int>(fields_->size());
  if (count == 0) return;
  if (highlighted_ <= 0) {
    highlighted_ = count - 1;
    ScrollTo(count - visible_rows());
  } else {
    --highlighted_;
  }
  ShowHighlight();
}

void CBrowStru::MoveDown() {
  const int count = static_cast<int>(fields_->size());
  if (count == 0) return;
  if (highlighted_ < 0 || highlighted_ >= count - 1) {
    highlighted_ = 0;
    ScrollTo(0);
  } else {
    ++highlighted_;
  }
  ShowHighlight();
}

void CBrowStru::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up: MoveUp(); break;
    case Qt::Key_Down: MoveDown(); break;
    case Qt::Key_PageUp: ScrollTo(first_visible_ - visible_rows()); break;
    case Qt::Key_PageDown: ScrollTo(first_visible_ + visible_rows()); break;
    case Qt::Key_Home: ScrollTo(0); break;
    case Qt::Key_End: ScrollTo(scroll_->maximum()); break;
    default: QWidget::keyPressEvent(event);
  }
}

}  // namespace zephol::app
