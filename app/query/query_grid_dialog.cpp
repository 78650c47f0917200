#include "app/query/query_grid_dialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "app/data/work_area.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"
#include "app/query/grid.h"

namespace zephol::app {

namespace {

// The general number form with `digits` significant digits: fixed or
// exponent notation, whichever is shorter; whole numbers end with a point.
QString GeneralNumber(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits < 1 ? 1 : digits > 17 ? 17 : digits, value);
  QString s = QString::fromLatin1(text);
  if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')) &&
      !s.contains(QLatin1Char('i')))
    s += QLatin1Char('.');
  return s;
}

}  // namespace

QString GridText(const CFieldInfo& field, const CQueryValue& value) {
  switch (field.type()) {
    case 'M': return QStringLiteral("Memo");
    case 'D': {
      const SQL_TIMESTAMP_STRUCT& t = value.timestamp;
      if (value.null || t.month == 99) return QStringLiteral("  /  /  ");
      return QStringLiteral("%1/%2/%3")
          .arg(t.month, 2, 10, QLatin1Char(' '))
          .arg(t.day, 2, 10, QLatin1Char('0'))
          .arg(t.year, 4, 10, QLatin1Char('0'));
    }
    case 'L':
      if (value.null) return QString();
      return value.flag ? QStringLiteral(".T.") : QStringLiteral(".F.");
    case 'N': {
      if (value.null) return QString();
      QString s = GeneralNumber(value.number, field.width_value());
      const int decimals = field.decimals_value();
      const int point = s.indexOf(QLatin1Char('.'));
      if (point < 0 || s.contains(QLatin1Char('e'))) return s;
      if (decimals > 0) {
        QString fraction = s.mid(point + 1).leftJustified(decimals, QLatin1Char('0'), true);
        return s.left(point + 1) + fraction;
      }
      if (s.endsWith(QLatin1Char('.'))) s.chop(1);
      return s;
    }
    default: return value.text;
  }
}

int GridAlignment(const CFieldInfo& field) {
  switch (field.type()) {
    case 'D':
    case 'L': return CGrid::centre;
    case 'N': return CGrid::right;
    default: return CGrid::left;
  }
}

CQueryGridDialog::CQueryGridDialog(QWidget* parent, const CFieldList* fields, CQueryValueList* values,
                                   CWorkAreaList* list, CQueryRecordset* recordset)
    : CDialog(parent),
      fields_(fields),
      values_(values),
      list_(list),
      recordset_(recordset),
      pager_(recordset, [this](int grid_row, long number) { ShowRow(grid_row, number); }) {
  setObjectName(QStringLiteral("QueryGridBox"));
  setWindowTitle(QStringLiteral("Query Grid"));
  // The grid takes any extra room: more columns show without scrolling.
  SetResizableClientSizeDu(318, 190);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  ok->setDefault(true);
  Place(ok, 0, 0, 318, 15, kGrowX);
  grid_ = new CGrid(this);
  SetControlId(grid_, IDC_GRID);
  Place(grid_, 0, 15, 308, 156, kGrowX | kGrowY);
  grid_->hide();
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);
  scroll_bar_ = new QScrollBar(Qt::Vertical, this);
  SetControlId(scroll_bar_, IDC_SCROLL_BAR);
  Place(scroll_bar_, 308, 15, 10, 156, kMoveX | kGrowY);
  connect(scroll_bar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (value != pager_.first_row()) GoTo(value);
  });

  struct Button {
    int id;
    const char* caption;
    int x;
    void (CQueryGridDialog::*handler)();
  };
  const Button buttons[] = {
      {IDC_SCROLL_DOWN, "Scroll Down", 0, &CQueryGridDialog::OnScrollDown},
      {IDC_SCROLL_UP, "Scroll Up", 79, &CQueryGridDialog::OnScrollUp},
      {IDC_PGUP, "PgUp", 159, &CQueryGridDialog::OnPgUp},
      {IDC_PGDN, "Page Down", 238, &CQueryGridDialog::OnPgDn},
  };
  for (const Button& b : buttons) {
    auto* button = new QPushButton(QString::fromLatin1(b.caption), this);
    SetControlId(button, b.id);
    Place(button, b.x, 178, 80, 11, kMoveY);
    connect(button, &QPushButton::clicked, this, b.handler);
  }
  connect(ok, &QPushButton::clicked, this, &CQueryGridDialog::OnOK);
}

CQueryGridDialog::~CQueryGridDialog() = default;

void CQueryGridDialog::OnInitDialog() {
  row_count_ = pager_.Count();
  setWindowTitle(QStringLiteral("Query Grid - %1 %2").arg(row_count_).arg(row_count_ == 1 ? "Row" : "Rows"));
  SetUpColumns();
  FitPage();
  pager_.Start();
  SayFailure();
  grid_->show();
  started_ = true;
  UpdateScrollBar();
}

void CQueryGridDialog::FitPage() {
  const int line = std::max(1, grid_->verticalHeader()->defaultSectionSize());
  const int room = grid_->height() - 2 * grid_->frameWidth() - grid_->horizontalScrollBar()->sizeHint().height();
  // Only whole rows: one cut off at the foot could never be read.
  const int rows = std::max(1, room / line - 1);
  pager_.SetPageRows(rows);
  grid_->SetRows(static_cast<int>(std::min<long>(rows, row_count_)) + 1);
}

void CQueryGridDialog::resizeEvent(QResizeEvent* event) {
  CDialog::resizeEvent(event);
  if (!started_) return;
  const int before = pager_.page_rows();
  FitPage();
  if (pager_.page_rows() == before) return;
  // A page that reached past the end shows the last rows instead.
  GoTo(pager_.first_row());
}

void CQueryGridDialog::UpdateScrollBar() {
  const QSignalBlocker quiet(scroll_bar_);
  const long last_first = std::max(1L, row_count_ - pager_.page_rows() + 1);
  scroll_bar_->setRange(1, static_cast<int>(std::min<long>(last_first, INT_MAX)));
  scroll_bar_->setPageStep(pager_.page_rows());
  scroll_bar_->setSingleStep(1);
  scroll_bar_->setValue(static_cast<int>(std::min<long>(pager_.first_row(), INT_MAX)));
}

void CQueryGridDialog::GoTo(long row) {
  // The last page is a full one.
  pager_.GoTo(std::min(row, std::max(1L, row_count_ - pager_.page_rows() + 1)));
  SayFailure();
  UpdateScrollBar();
}

bool CQueryGridDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_->viewport() && event->type() == QEvent::Wheel) {
    // One notch moves three rows.
    const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
    if (notches != 0) GoTo(pager_.first_row() - 3L * notches);
    return true;
  }
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool control = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
      case Qt::Key_Down: OnScrollDown(); return true;
      case Qt::Key_Up: OnScrollUp(); return true;
      case Qt::Key_PageDown: OnPgDn(); return true;
      case Qt::Key_PageUp: OnPgUp(); return true;
      case Qt::Key_Home:
        if (!control) break;
        GoTo(1);
        return true;
      case Qt::Key_End:
        if (!control) break;
        GoTo(row_count_);
        return true;
      default: break;
    }
  }
  return CDialog::eventFilter(watched, event);
}

void CQueryGridDialog::SetUpColumns() {
  const int n = static_cast<int>(fields_->size());
  grid_->SetCols(n + 1);
  grid_->SetRows(1);
  grid_->SetRow(0);
  for (int i = 1; i <= n; ++i) {
    const CFieldInfo& f = (*fields_)[static_cast<size_t>(i - 1)];
    grid_->SetColWidth(i, static_cast<int>(std::max<qsizetype>(f.name.size(), f.width_value())) * 180 + 10);
    grid_->SetCol(i);
    grid_->SetText(FromWindows1252(f.name));
  }
  grid_->SetColWidth(0, 6 * 180 + 10);
}

void CQueryGridDialog::ShowRow(int grid_row, long number) {
  grid_->SetCol(0);
  grid_->SetRow(grid_row);
  grid_->SetFixedAlignment(0, CGrid::right);
  grid_->SetText(QString::number(number));
  for (size_t j = 0; j < fields_->size(); ++j) {
    const CFieldInfo& f = (*fields_)[j];
    const int col = static_cast<int>(j) + 1;
    grid_->SetCol(col);
    if (GridAlignment(f) != CGrid::left) grid_->SetColAlignment(col, GridAlignment(f));
    grid_->SetText(GridText(f, (*values_)[j]));
  }
}

void CQueryGridDialog::SayFailure() {
  if (!recordset_->failed() || failure_shown_) return;
  failure_shown_ = true;
  UserPrompts().MessageBox(this, QStringLiteral("Query failed: ") + recordset_->error().Text(), QString(),
                           MB_OK | MB_ICONEXCLAMATION);
}

void CQueryGridDialog::OnOK() { EndDialog(1); }

void CQueryGridDialog::OnScrollDown() {
  pager_.ScrollDown();
  SayFailure();
  UpdateScrollBar();
}

void CQueryGridDialog::OnScrollUp() {
  pager_.ScrollUp();
  UpdateScrollBar();
}

void CQueryGridDialog::OnPgUp() {
  pager_.PageUp();
  UpdateScrollBar();
}

void CQueryGridDialog::OnPgDn() {
  pager_.PageDown();
  SayFailure();
  UpdateScrollBar();
}

}  // namespace zephol::app
