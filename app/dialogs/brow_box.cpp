#include "app/dialogs/brow_box.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "app/data/record_layer.h"
#include "app/data/record_writer.h"
#include "app/dialogs/write_report.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_dlg.h"
#include "app/platform/cfile.h"
#include "app/platform/codepage.h"
#include "app/platform/painting.h"
#include "app/shell/commands.h"

namespace zephol::app {
namespace {

BrowseEditForm g_edit_form = nullptr;

int32_t Clamp(int64_t value, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::max(low, std::min(value, high)));
}

}  // namespace

void SetBrowseEditForm(BrowseEditForm form) { g_edit_form = form; }

CBrowBox::CBrowBox(CBrowDlg* dialog, CWorkAreaList* list, CFieldList* fields)
    : QAbstractScrollArea(dialog), dialog_(dialog), list_(list), fields_(fields) {
  setObjectName(QStringLiteral("BrowBox"));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);

  font_ = FixedFont(11, 7);
  const QFontMetricsF metrics(font_);
  char_width_ = std::max(1, static_cast<int>(std::lround(metrics.horizontalAdvance(QLatin1Char('0')))));
  line_height_ = std::max(1, QFontMetrics(font_).lineSpacing());

  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CBrowBox::OnVerticalAction);
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &CBrowBox::OnHorizontalAction);
  connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { OnHScroll(kThumbPosition, horizontalScrollBar()->sliderPosition()); });

  // What the grid shows: the table's fields and its rows' order.
  columns_ = LayoutColumns(list_->layout);
  order_ = RowOrder(list_->ControllingTag(), dialog_->descending(), list_->record_count);
  if (order_.indexed()) {
    const long first = order_.Top();
    if (first >= 1 && first <= static_cast<long>(list_->record_count) + 1) {
      list_->current_record = static_cast<int32_t>(first);
      list_->index_position = 1;
    }
    order_.EndBatch();
  }
  SetUp(true);
}

int CBrowBox::rows_per_page() const { return std::max(0, viewport()->height() / line_height_); }

void CBrowBox::SetUp(bool reset) {
  text_width_ = columns_.total * char_width_;
  if (reset) {
    horizontal_position_ = 0;
    top_row_ = 0;
    selected_row_ = 0;
  }
  UpdateScrollBars();
}

void CBrowBox::UpdateScrollBars() {
  const int32_t count = list_->record_count;
  vertical_maximum_ = std::max<int32_t>(0, count - rows_per_page());
  top_row_ = std::min(top_row_, vertical_maximum_);
  horizontal_maximum_ = std::max(0, (text_width_ - viewport()->width()) / char_width_);
  horizontal_position_ = std::min(horizontal_position_, horizontal_maximum_);

  QScrollBar* v = verticalScrollBar();
  v->blockSignals(true);
  v->setRange(0, vertical_maximum_);
  v->setPageStep(std::max(1, rows_per_page()));
  v->setValue(top_row_);
  v->blockSignals(false);
  QScrollBar* h = horizontalScrollBar();
  h->blockSignals(true);
  h->setRange(0, horizontal_maximum_);
  h->setPageStep(8);
  h->setValue(horizontal_position_);
  h->blockSignals(false);
}

void CBrowBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SetUp(false);
}

void CBrowBox::scrollContentsBy(int, int) {
  // Scrolling is done by OnVScroll and OnHScroll alone.
}

// ---- Rows -------------------------------------------------------------------

QByteArray CBrowBox::RowTextAt(int32_t row) {
  const long recno = order_.RecordAt(row);
  if (recno < 1) return {};
  QByteArray record;
  // A record that cannot be read shows as a blank row; the engine has said why.
  if (!ReadRecordBytes(*list_, recno, &record).isEmpty()) {
    record = QByteArray(static_cast<qsizetype>(std::max<long>(1, list_->layout.record_length)), ' ');
  }
  return RowText(list_->layout, columns_, record);
}

void CBrowBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const SystemColors colors = GetSystemColors(this);
  const QRect update = event->rect();
  const int width = viewport()->width();
  painter.fillRect(update, colors.window);
  painter.setFont(font_);
  painter.setBackgroundMode(Qt::TransparentMode);
  const int ascent = QFontMetrics(font_).ascent();

  const int64_t first = std::max<int64_t>(0, update.top() / line_height_ + static_cast<int64_t>(top_row_) - 1);
  const int64_t last = std::min<int64_t>(list_->record_count,
                                         (update.bottom() + 1) / line_height_ + static_cast<int64_t>(top_row_) + 1);
  const int32_t first_column = horizontal_position_;
  const int32_t visible_columns = width / char_width_ + 2;
  for (int64_t r = first; r < last; ++r) {
    const int32_t row = static_cast<int32_t>(r);
    const int y = static_cast<int>((r - top_row_) * line_height_);
    const QByteArray text = RowTextAt(row);
    if (text.isEmpty()) break;  // past the end of the controlling tag
    const bool selected = row == selected_row_;
    painter.fillRect(QRect(0, y, width, line_height_), selected ? colors.highlight : colors.window);
    painter.setPen(selected ? colors.highlight_text : colors.window_text);
    const QString shown = FromWindows1252(text.mid(first_column, visible_columns));
    for (int i = 0; i < shown.size(); ++i) {
      if (shown[i] != QLatin1Char(' ')) painter.drawText(i * char_width_, y + ascent, QString(shown[i]));
    }
  }
  order_.EndBatch();
}

void CBrowBox::RedrawRow(int32_t row) {
  if (row < top_row_) return;
  const int64_t y = (static_cast<int64_t>(row) - top_row_) * line_height_;
  if (y >= viewport()->height()) return;
  viewport()->update(QRect(0, static_cast<int>(y), viewport()->width(), line_height_));
}

void CBrowBox::RedrawAll() { viewport()->update(); }

void CBrowBox::SelectRow(int32_t row) {
  selected_row_ = row;
  if (row >= 0 && row < list_->record_count) {
    const long recno = order_.RecordAt(row);
    if (recno >= 1 && recno <= static_cast<long>(list_->record_count) + 1) {
      list_->current_record = static_cast<int32_t>(recno);
      if (order_.indexed()) list_->index_position = row + 1;
    }
    order_.EndBatch();
  }
  dialog_->UpdateDeletedIndicator();
}

// ---- Scrolling ----------------------------------------------------------------

void CBrowBox::ScrollRows(int32_t change) {
  if (change == 0) return;
  top_row_ += change;
  verticalScrollBar()->blockSignals(true);
  verticalScrollBar()->setValue(top_row_);
  verticalScrollBar()->blockSignals(false);
  const int64_t dy = -static_cast<int64_t>(change) * line_height_;
  if (std::llabs(dy) < viewport()->height()) viewport()->scroll(0, static_cast<int>(dy));
  else RedrawAll();
}

void CBrowBox::ScrollColumns(int32_t change) {
  if (change == 0) return;
  horizontal_position_ += change;
  horizontalScrollBar()->blockSignals(true);
  horizontalScrollBar()->setValue(horizontal_position_);
  horizontalScrollBar()->blockSignals(false);
  const int64_t dx = -static_cast<int64_t>(change) * char_width_;
  if (std::llabs(dx) < viewport()->width()) viewport()->scroll(static_cast<int>(dx), 0);
  else RedrawAll();
  dialog_->UpdateHeader();
}

void CBrowBox::OnVScroll(ScrollCode code, int32_t thumb) {
  const int32_t page = std::max(1, rows_per_page());
  int64_t change = 0;
  switch (code) {
    case kLineUp: change = -1; break;
    case kLineDown: change = 1; break;
    case kPageUp: change = -page; break;
    case kPageDown: change = page; break;
    case kThumbTrack: change = static_cast<int64_t>(thumb) - top_row_; break;
    case kTop: change = -static_cast<int64_t>(top_row_); break;
    case kBottom: change = static_cast<int64_t>(vertical_maximum_) - top_row_; break;
    default: change = 0; break;
  }
  ScrollRows(Clamp(change, -static_cast<int64_t>(top_row_), static_cast<int64_t>(vertical_maximum_) - top_row_));
}

void CBrowBox::OnHScroll(ScrollCode code, int32_t thumb) {
  int64_t change = 0;
  switch (code) {
    case kLineUp: change = -1; break;
    case kLineDown: change = 1; break;
    case kPageUp: change = -8; break;
    case kPageDown: change = 8; break;
    case kThumbPosition: change = static_cast<int64_t>(thumb) - horizontal_position_; break;
    default: change = 0; break;
  }
  ScrollColumns(Clamp(change, -static_cast<int64_t>(horizontal_position_),
                      static_cast<int64_t>(horizontal_maximum_) - horizontal_position_));
}

void CBrowBox::OnVerticalAction(int action) {
  QScrollBar* bar = verticalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: OnVScroll(kLineUp); break;
    case QAbstractSlider::SliderSingleStepAdd: OnVScroll(kLineDown); break;
    case QAbstractSlider::SliderPageStepSub: OnVScroll(kPageUp); break;
    case QAbstractSlider::SliderPageStepAdd: OnVScroll(kPageDown); break;
    case QAbstractSlider::SliderToMinimum: OnVScroll(kTop); break;
    case QAbstractSlider::SliderToMaximum: OnVScroll(kBottom); break;
    case QAbstractSlider::SliderMove: OnVScroll(kThumbTrack, bar->sliderPosition()); break;
    default: break;
  }
  // The thumb stays where the grid is.
  bar->setSliderPosition(top_row_);
}

void CBrowBox::OnHorizontalAction(int action) {
  QScrollBar* bar = horizontalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: OnHScroll(kLineUp); break;
    case QAbstractSlider::SliderSingleStepAdd: OnHScroll(kLineDown); break;
    case QAbstractSlider::SliderPageStepSub: OnHScroll(kPageUp); break;
    case QAbstractSlider::SliderPageStepAdd: OnHScroll(kPageDown); break;
    case QAbstractSlider::SliderMove: return;  // the columns move when the thumb is let go
    default: break;
  }
  bar->setSliderPosition(horizontal_position_);
}

// ---- Keys and mouse ---------------------------------------------------------------

void CBrowBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
    case Qt::Key_Up:
    case Qt::Key_Down:
      OnKeyDown(event->key());
      event->accept();
      return;
    default:
      event->ignore();  // Escape and Enter go to the dialog
  }
}

void CBrowBox::OnKeyDown(int key) {
  switch (key) {
    case Qt::Key_PageUp: OnVScroll(kPageUp); break;
    case Qt::Key_PageDown: OnVScroll(kPageDown); break;
    case Qt::Key_End: OnVScroll(kBottom); break;
    case Qt::Key_Home: OnVScroll(kTop); break;
    case Qt::Key_Left: OnHScroll(kPageUp); break;
    case Qt::Key_Right: OnHScroll(kPageDown); break;
    case Qt::Key_Delete: ToggleDeletion(); break;
    // The arrows reach the grid as the commands of the accelerator table.
    case Qt::Key_Up: OnUp(); break;
    case Qt::Key_Down: OnDown(); break;
    default: break;
  }
}

void CBrowBox::ToggleDeletion() {
  ReportWrite(this, ToggleDeletionMark(*list_, list_->current_record));
  dialog_->UpdateDeletedIndicator();
}

void CBrowBox::KeepVisible() {
  const int32_t page = std::max(1, rows_per_page());
  int32_t top = top_row_;
  if (selected_row_ >= top + page) top = selected_row_ - page + 1;
  if (selected_row_ < top) top = selected_row_;
  top = Clamp(top, 0, vertical_maximum_);
  ScrollRows(top - top_row_);
}

void CBrowBox::OnUp() {
  const int32_t count = list_->record_count;
  RedrawRow(selected_row_);
  if (selected_row_ > 0) {
    const int32_t old = selected_row_;
    SelectRow(old - 1);
    if (old <= top_row_) OnVScroll(kLineUp);
    KeepVisible();
    RedrawRow(selected_row_);
  } else {
    // From the first row (or none) to the last one.
    SelectRow(count - 1);
    top_row_ = Clamp(static_cast<int64_t>(count) - rows_per_page(), 0, vertical_maximum_);
    UpdateScrollBars();
    RedrawAll();
  }
}

void CBrowBox::OnDown() {
  const int32_t count = list_->record_count;
  RedrawRow(selected_row_);
  if (selected_row_ < 0 || selected_row_ >= count - 1) {
    SelectRow(0);
    top_row_ = 0;
    UpdateScrollBars();
    RedrawAll();
  } else {
    SelectRow(selected_row_ + 1);
    if (selected_row_ >= top_row_ + rows_per_page()) OnVScroll(kLineDown);
    KeepVisible();
    RedrawRow(selected_row_);
  }
}

void CBrowBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonDown(static_cast<int>(event->position().y()));
  else QAbstractScrollArea::mousePressEvent(event);
}

void CBrowBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonDblClk(static_cast<int>(event->position().y()));
}

void CBrowBox::OnLButtonDown(int y) {
  RedrawRow(selected_row_);
  const int64_t row = std::max(0, y) / line_height_ + static_cast<int64_t>(top_row_);
  if (row != selected_row_ && row < list_->record_count) {
    SelectRow(static_cast<int32_t>(row));
    RedrawRow(selected_row_);
  } else {
    // Clicking the highlighted row again (or below the last) removes the highlight.
    selected_row_ = -1;
  }
}

void CBrowBox::PositionOn(int32_t row) {
  if (!order_.indexed()) return;
  order_.RecordAt(row);
  order_.EndBatch();
}

void CBrowBox::OnLButtonDblClk(int y) {
  const int64_t row = std::max(0, y) / line_height_ + static_cast<int64_t>(top_row_);
  if (row >= list_->record_count) return;
  const int32_t r = static_cast<int32_t>(row);
  PositionOn(r);
  SelectRow(r);
  if (g_edit_form) {
    g_edit_form(this, list_, fields_);
    // The form may have moved the tag and changed the record.
    order_ = RowOrder(list_->ControllingTag(), dialog_->descending(), list_->record_count);
    PositionOn(r);
    UpdateScrollBars();
  }
  SelectRow(r);
  RedrawAll();
}

}  // namespace zephol::app
