#include "app/dialogs/brow_box.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_dlg.h"
#include "app/platform/codepage.h"
#include "app/platform/engine_hooks.h"
#include "app/platform/painting.h"
#include "app/platform/prompts.h"
#include "app/platform/settings.h"

namespace zephol::app {
namespace {

BrowseEditForm g_edit_form = nullptr;

// Columns that Left and Right scroll.
constexpr int kColumnStep = 8;

}  // namespace

void SetBrowseEditForm(BrowseEditForm form) { g_edit_form = form; }

CBrowBox::CBrowBox(CBrowDlg* dialog, CWorkAreaList* list, CFieldList* fields)
    : QAbstractScrollArea(dialog), dialog_(dialog), list_(list), fields_(fields) {
  setObjectName(QStringLiteral("BrowBox"));
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);

  font_ = GridFont();
  deleted_font_ = font_;
  deleted_font_.setStrikeOut(true);
  const QFontMetricsF metrics(font_);
  char_width_ = std::max(1, static_cast<int>(std::ceil(metrics.horizontalAdvance(QLatin1Char('0')))));
  line_height_ = std::max(1, QFontMetrics(font_).lineSpacing() + 2);

  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CBrowBox::OnVerticalAction);
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &CBrowBox::OnHorizontalAction);

  // What the grid shows: the table's fields and its rows' order.
  // The widths the user gave the columns last time, if the fields are the same.
  std::vector<int> widths = StoredColumnWidths(list_->path);
  if (widths.size() != list_->layout.fields.size()) widths.clear();
  columns_ = LayoutColumns(list_->layout, widths);
  order_ = RowOrder(list_->ControllingTag(), dialog_->descending(), list_->record_count);
  if (order_.indexed()) {
    const long first = order_.Top();
    if (first >= 1 && first <= static_cast<long>(list_->record_count) + 1) {
      list_->current_record = static_cast<int32_t>(first);
      list_->index_position = 1;
    }
    order_.EndBatch();
  }
  state_.SetRowCount(list_->record_count);
  state_.Select(0);
  UpdateGeometry();
}

int CBrowBox::rows_per_page() const { return std::max(0, viewport()->height() / line_height_); }

void CBrowBox::UpdateGeometry() {
  state_.SetPage(rows_per_page());
  state_.SetColumns(columns_.total, viewport()->width() / char_width_);
  SyncScrollBars();
}

void CBrowBox::SyncScrollBars() {
  QScrollBar* v = verticalScrollBar();
  v->blockSignals(true);
  v->setRange(0, state_.vertical_maximum());
  v->setPageStep(std::max(1, state_.page()));
  v->setValue(state_.top_row());
  v->blockSignals(false);
  QScrollBar* h = horizontalScrollBar();
  h->blockSignals(true);
  h->setRange(0, state_.horizontal_maximum());
  h->setPageStep(kColumnStep);
  h->setValue(state_.horizontal_position());
  h->blockSignals(false);
}

void CBrowBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const Before before = Snapshot();
  UpdateGeometry();
  Changed(before);
}

void CBrowBox::scrollContentsBy(int, int) {
  // The view moves through the state alone.
}

void CBrowBox::Changed(const Before& before) {
  SyncScrollBars();
  if (state_.selected_row() != before.selected) FollowSelection();
  if (state_.horizontal_position() != before.column) dialog_->UpdateHeader();
  viewport()->update();
}

void CBrowBox::SetColumnWidths(const std::vector<int>& widths) {
  const Before before = Snapshot();
  columns_ = LayoutColumns(list_->layout, widths);
  UpdateGeometry();
  Changed(before);
  dialog_->UpdateHeader();
}

int CBrowBox::BorderNear(int x) const {
  const int64_t at = x + static_cast<int64_t>(state_.horizontal_position()) * char_width_;
  int64_t border = kMarkColumn;
  for (size_t i = 0; i < columns_.widths.size(); ++i) {
    border += columns_.widths[i];
    if (std::llabs(border * char_width_ - at) <= 3) return static_cast<int>(i);
  }
  return -1;
}

void CBrowBox::DragBorder(int field, int x) {
  if (field < 0 || static_cast<size_t>(field) >= columns_.widths.size()) return;
  int64_t start = kMarkColumn;
  for (int i = 0; i < field; ++i) start += columns_.widths[static_cast<size_t>(i)];
  const int64_t at = x + static_cast<int64_t>(state_.horizontal_position()) * char_width_;
  const int64_t chars = (at + char_width_ / 2) / char_width_ - start;
  std::vector<int> widths = columns_.widths;
  widths[static_cast<size_t>(field)] = static_cast<int>(std::clamp<int64_t>(chars, kMinColumn, kMaxColumn));
  if (widths != columns_.widths) SetColumnWidths(widths);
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
  // A memo that cannot be read shows an empty cell.
  return RowText(list_->layout, columns_, record, [this](const QByteArray& stored) {
    QByteArray text;
    return ReadMemoText(*list_, stored, &text).isEmpty() ? text : QByteArray();
  });
}

void CBrowBox::paintEvent(QPaintEvent* event) {
  // What the engine has to say about a damaged record or memo waits until
  // the rows are drawn; each text is shown once while the window is open.
  HeldEngineMessages held;
  QPainter painter(viewport());
  const SystemColors colors = GetSystemColors(this);
  const QRect update = event->rect();
  const int width = viewport()->width();
  painter.fillRect(update, colors.window);
  painter.setBackgroundMode(Qt::TransparentMode);
  const int ascent = QFontMetrics(font_).ascent();
  const int text_top = (line_height_ - QFontMetrics(font_).height()) / 2;

  const int32_t top_row = state_.top_row();
  const int32_t selected_row = state_.selected_row();
  const int64_t first = std::max<int64_t>(0, update.top() / line_height_ + static_cast<int64_t>(top_row) - 1);
  const int64_t last = std::min<int64_t>(list_->record_count,
                                         (update.bottom() + 1) / line_height_ + static_cast<int64_t>(top_row) + 1);
  const int32_t first_column = state_.horizontal_position();
  const int32_t visible_columns = width / char_width_ + 2;
  for (int64_t r = first; r < last; ++r) {
    const int32_t row = static_cast<int32_t>(r);
    const int y = static_cast<int>((r - top_row) * line_height_);
    const QByteArray text = RowTextAt(row);
    if (text.isEmpty()) break;  // past the end of the controlling tag
    const bool selected = row == selected_row;
    const bool deleted = text.startsWith('*');
    const QRect line(0, y, width, line_height_);
    painter.fillRect(line, selected ? colors.highlight : colors.window);
    painter.setPen(selected ? colors.highlight_text : colors.window_text);
    painter.setFont(deleted ? deleted_font_ : font_);
    const QString shown = FromWindows1252(text.mid(first_column, visible_columns));
    for (int i = 0; i < shown.size(); ++i) {
      if (shown[i] != QLatin1Char(' ') || deleted)
        painter.drawText(i * char_width_, y + text_top + ascent, QString(shown[i]));
    }
    if (selected && hasFocus()) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.rect = line.adjusted(0, 0, -1, -1);
      option.backgroundColor = colors.highlight;
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  }
  order_.EndBatch();
  for (const EngineMessage& message : held.messages()) {
    const QString key = message.caption + QLatin1Char('\n') + message.text;
    if (reported_.contains(key)) continue;
    reported_.insert(key);
    QTimer::singleShot(0, this, [this, message] {
      UserPrompts().MessageBox(this, message.text, message.caption, message.style);
    });
  }
}

void CBrowBox::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void CBrowBox::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void CBrowBox::FollowSelection() {
  const int32_t row = state_.selected_row();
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

void CBrowBox::OnVScroll(ScrollCode code, int32_t thumb) {
  const Before before = Snapshot();
  const int32_t page = std::max(1, state_.page());
  switch (code) {
    case kLineUp: state_.ScrollBy(-1); break;
    case kLineDown: state_.ScrollBy(1); break;
    case kPageUp: state_.ScrollBy(-page); break;
    case kPageDown: state_.ScrollBy(page); break;
    case kThumbTrack:
    case kThumbPosition: state_.ScrollTo(thumb); break;
    case kTop: state_.ScrollTo(0); break;
    case kBottom: state_.ScrollTo(state_.vertical_maximum()); break;
    default: break;
  }
  Changed(before);
}

void CBrowBox::OnHScroll(ScrollCode code, int32_t thumb) {
  const Before before = Snapshot();
  switch (code) {
    case kLineUp: state_.ScrollColumnsBy(-1); break;
    case kLineDown: state_.ScrollColumnsBy(1); break;
    case kPageUp: state_.ScrollColumnsBy(-kColumnStep); break;
    case kPageDown: state_.ScrollColumnsBy(kColumnStep); break;
    case kThumbTrack:
    case kThumbPosition: state_.ScrollColumnsTo(thumb); break;
    case kTop: state_.ScrollColumnsTo(0); break;
    case kBottom: state_.ScrollColumnsTo(state_.horizontal_maximum()); break;
    default: break;
  }
  Changed(before);
}

namespace {

// The request a scroll-bar action makes; kEndScroll for none.
CBrowBox::ScrollCode CodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return CBrowBox::kLineUp;
    case QAbstractSlider::SliderSingleStepAdd: return CBrowBox::kLineDown;
    case QAbstractSlider::SliderPageStepSub: return CBrowBox::kPageUp;
    case QAbstractSlider::SliderPageStepAdd: return CBrowBox::kPageDown;
    case QAbstractSlider::SliderToMinimum: return CBrowBox::kTop;
    case QAbstractSlider::SliderToMaximum: return CBrowBox::kBottom;
    case QAbstractSlider::SliderMove: return CBrowBox::kThumbTrack;
    default: return CBrowBox::kEndScroll;
  }
}

}  // namespace

// Both scroll bars move the view live, the thumb while it is dragged too.
void CBrowBox::OnVerticalAction(int action) {
  QScrollBar* bar = verticalScrollBar();
  OnVScroll(CodeOf(action), bar->sliderPosition());
  bar->setSliderPosition(state_.top_row());
}

void CBrowBox::OnHorizontalAction(int action) {
  QScrollBar* bar = horizontalScrollBar();
  OnHScroll(CodeOf(action), bar->sliderPosition());
  bar->setSliderPosition(state_.horizontal_position());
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
  const Before before = Snapshot();
  switch (key) {
    case Qt::Key_Up: state_.Up(); break;
    case Qt::Key_Down: state_.Down(); break;
    case Qt::Key_PageUp: state_.PageUp(); break;
    case Qt::Key_PageDown: state_.PageDown(); break;
    case Qt::Key_Home: state_.Home(); break;
    case Qt::Key_End: state_.End(); break;
    case Qt::Key_Left: state_.ScrollColumnsBy(-kColumnStep); break;
    case Qt::Key_Right: state_.ScrollColumnsBy(kColumnStep); break;
    case Qt::Key_Delete: ToggleDeletion(); break;
    default: break;
  }
  Changed(before);
}

void CBrowBox::ToggleDeletion() {
  // As the Delete/Recall button does (which repaints the row).
  dialog_->OnDeleteRecall();
}

int32_t CBrowBox::RowAtY(int y) const {
  const int64_t row = std::max(0, y) / line_height_ + static_cast<int64_t>(state_.top_row());
  return static_cast<int32_t>(std::min<int64_t>(row, INT32_MAX));
}

void CBrowBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonDown(static_cast<int>(event->position().y()));
  else QAbstractScrollArea::mousePressEvent(event);
}

void CBrowBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonDblClk(static_cast<int>(event->position().y()));
}

void CBrowBox::OnLButtonDown(int y) {
  const Before before = Snapshot();
  state_.Click(RowAtY(y));
  Changed(before);
}

void CBrowBox::PositionOn(int32_t row) {
  if (!order_.indexed()) return;
  order_.RecordAt(row);
  order_.EndBatch();
}

void CBrowBox::OnLButtonDblClk(int y) {
  const int32_t r = RowAtY(y);
  if (r >= list_->record_count) return;
  PositionOn(r);
  state_.Select(r);
  FollowSelection();
  if (g_edit_form) {
    g_edit_form(this, list_, fields_);
    // The form may have moved the tag and changed the record.
    order_ = RowOrder(list_->ControllingTag(), dialog_->descending(), list_->record_count);
    PositionOn(r);
    state_.SetRowCount(list_->record_count);
    UpdateGeometry();
  }
  state_.Select(r);
  FollowSelection();
  viewport()->update();
}

}  // namespace zephol::app
