#include "app/dialogs/index_progress.h"

#include <QCoreApplication>
#include <QPainter>

#include <cstring>

#include "app/dialogs/percent_bar.h"
#include "app/platform/codepage.h"
#include "app/platform/dialog.h"
#include "app/platform/dialog_units.h"
#include "app/platform/painting.h"
#include "app/platform/prompts.h"
#include "engine/core/hooks.h"
#include "engine/expr/expr.h"

namespace zephol::app {
namespace {

// The bar and its text line, in dialog units (left, top, right, bottom),
// and how each place follows a grown dialog as the field under it does.
constexpr CIndexProgressView::Area kBar = {{5, 166, 205, 178}, kMoveY};
// Where the tag being rebuilt is written.
constexpr CIndexProgressView::Area kTagName = {{12, 64, 68, 75}, kGrowNone};
constexpr CIndexProgressView::Area kTagKey = {{6, 106, 247, 117}, kMoveY | kGrowX};
constexpr CIndexProgressView::Area kTagFilter = {{6, 133, 247, 144}, kMoveY | kGrowX};
constexpr CIndexProgressView::Area kUniqueMark = {{78, 36, 83, 41}, kGrowNone};
constexpr CIndexProgressView::Area kDescendingMark = {{78, 57, 83, 62}, kGrowNone};
// Characters of a key or filter text that fit the fields.
constexpr int kTagTextShown = 53;
// The window is given its events at most this often (milliseconds).
constexpr int kPumpInterval = 30;

}  // namespace

QString TagText(const TableCodepage& codepage, const char* text) {
  return text ? codepage.Text(text, static_cast<qsizetype>(std::strlen(text))) : QString();
}

CIndexProgressView::CIndexProgressView(QWidget* dialog) : QWidget(dialog) {
  setObjectName(QStringLiteral("IndexProgress"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(dialog->rect());
  raise();
  show();
}

QRect CIndexProgressView::Du(const Area& area) const {
  const QWidget* parent = parentWidget();
  const DialogBaseUnits units = BaseUnits(parent ? parent->font() : DialogFont());
  const int* du = area.du;
  const QRect rect = DuRect(du[0], du[1], du[2] - du[0], du[3] - du[1], units);
  const auto* dialog = qobject_cast<const CDialog*>(parent);
  return dialog ? FollowGrowth(rect, dialog->extra_room(), area.grow) : rect;
}

QRect CIndexProgressView::bar_rect() const { return Du(kBar); }

void CIndexProgressView::Cover() {
  setGeometry(parentWidget()->rect());
  raise();
}

void CIndexProgressView::ShowPercent(int percent, bool writing) {
  percent_ = percent;
  writing_ = writing;
  Cover();
  repaint();
}

void CIndexProgressView::ClearPercent() {
  percent_ = 0;
  writing_ = false;
  repaint();
}

void CIndexProgressView::ShowTag(const QString& name, const QString& key, const QString& filter, bool unique,
                                 bool descending) {
  tag_shown_ = true;
  tag_name_ = name;
  tag_key_ = key;
  tag_filter_ = filter;
  tag_unique_ = unique;
  tag_descending_ = descending;
  Cover();
  repaint();
}

void CIndexProgressView::ClearTag() {
  tag_shown_ = false;
  repaint();
}

void CIndexProgressView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (tag_shown_) PaintTag(painter);
  if (percent_ > 0) PaintBar(painter);
}

void CIndexProgressView::PaintBar(QPainter& painter) const {
  const QRect bar = Du(kBar);
  const int left = bar.left(), top = bar.top(), right = bar.left() + bar.width(), bottom = bar.top() + bar.height();
  const int width = bar.width();
  if (percent_ == 1) {  // the 1 % step only wipes a bar left from an earlier run
    FillRect(painter, left, top, right, bottom, GetStockBrush(StockBrush::light_gray));
    return;
  }
  DrawPercentBar(painter, bar, percent_);
  const QFontMetrics metrics(painter.font());
  if (percent_ == 100 && writing_) {
    // Placed from the bar's width alone, as it always was.
    painter.drawText(width / 2 - 5 - 40, bottom + 4 + metrics.ascent(), QStringLiteral("Writing File..Please Wait"));
  }
}

void CIndexProgressView::PaintTag(QPainter& painter) const {
  const QColor window = GetSystemColors(this).window;
  for (const Area* area : {&kTagName, &kTagKey, &kTagFilter, &kUniqueMark, &kDescendingMark})
    painter.fillRect(Du(*area), window);
  painter.setFont(SwissFont(12, 0, QFont::Black));
  painter.setPen(Qt::black);
  const QFontMetrics metrics(painter.font());
  auto write = [&](const Area& area, const QString& text, int dx, int dy) {
    const QRect r = Du(area);
    painter.drawText(r.left() + dx, r.top() + dy + metrics.ascent(), text);
  };
  write(kTagName, tag_name_, 1, 1);
  write(kTagFilter, tag_filter_.left(kTagTextShown), 1, 1);
  write(kTagKey, tag_key_.left(kTagTextShown), 1, 1);
  write(kUniqueMark, tag_unique_ ? QStringLiteral("x") : QStringLiteral(" "), 2, -5);
  write(kDescendingMark, tag_descending_ ? QStringLiteral("x") : QStringLiteral(" "), 2, -5);
}

CIndexProgressView* ProgressViewOf(QWidget* dialog) {
  if (!dialog) return nullptr;
  auto* view = dialog->findChild<CIndexProgressView*>(QStringLiteral("IndexProgress"), Qt::FindDirectChildrenOnly);
  return view ? view : new CIndexProgressView(dialog);
}

void ShowIndexProgress(int percent, QWidget* dialog, void*, bool announce, bool writing) {
  CIndexProgressView* view = ProgressViewOf(dialog);
  if (percent == 0) {
    // Finished: the bar and its text line are erased.
    if (view) view->ClearPercent();
    if (announce)
      UserPrompts().MessageBox(dialog, QStringLiteral("Indexing Completed"), QStringLiteral("Index"), MB_OK);
    return;
  }
  if (view) view->ShowPercent(percent > 100 ? 100 : percent, writing);
}

void ShowTagInProgress(engine::DBTGTAG* tag, bool show, void*, QWidget* dialog, const TableCodepage& codepage) {
  if (!show || !tag) return;
  CIndexProgressView* view = ProgressViewOf(dialog);
  if (!view) return;
  view->ShowTag(TagText(codepage, tag->name), TagText(codepage, tag->expr ? tag->expr->source : nullptr),
                TagText(codepage, tag->filter ? tag->filter->source : nullptr), tag->unique != 0,
                tag->descending > 0);
}

// ---- The engine's calls ----------------------------------------------------

IndexBuildProgress::IndexBuildProgress(QWidget* dialog, bool show_tags) : dialog_(dialog), show_tags_(show_tags) {
  progress_.window = this;
  progress_.handle = dialog;
  progress_.show_index = &IndexBuildProgress::OnIndex;
  progress_.show_tag = &IndexBuildProgress::OnTag;
  progress_.stop = &IndexBuildProgress::OnStop;
  since_pump_.start();
}

void IndexBuildProgress::OnIndex(int percent, void* window, void*, int show, int writing) {
  auto* self = static_cast<IndexBuildProgress*>(window);
  ++self->calls_;
  if (self->dialog_) ShowIndexProgress(percent, self->dialog_, self, show != 0, writing != 0);
  if (self->observer_) self->observer_(self, percent, self->observer_context_);
  self->Pump();
}

void IndexBuildProgress::OnTag(engine::DBTGTAG* tag, void* window, void*) {
  auto* self = static_cast<IndexBuildProgress*>(window);
  if (self->dialog_) ShowTagInProgress(tag, self->show_tags_, self, self->dialog_, self->codepage_);
}

int IndexBuildProgress::OnStop(void* window, void*) {
  return static_cast<IndexBuildProgress*>(window)->stop_requested_ ? 1 : 0;
}

void IndexBuildProgress::Pump() {
  if (!dialog_ || since_pump_.elapsed() < kPumpInterval) return;
  since_pump_.restart();
  // The window repaints and its buttons answer; a program that is closing
  // ends the build.
  if (engine::dbHooks().pump() != engine::PumpResult::idle) stop_requested_ = true;
}

}  // namespace zephol::app
