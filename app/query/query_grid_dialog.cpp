#include "app/query/query_grid_dialog.h"

#include <QHeaderView>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "app/data/csv_export.h"
#include "app/data/work_area.h"
#include "app/dialogs/field_delegate.h"
#include "app/dialogs/grid_copy.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"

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

std::string CsvText(const CFieldInfo& field, const CQueryValue& value) {
  if (value.null) return {};
  char text[64];
  switch (field.type()) {
    case 'M': return {};
    case 'D': {
      const SQL_TIMESTAMP_STRUCT& t = value.timestamp;
      if (t.month == 99) return {};
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
      return text;
    }
    case 'L': return value.flag ? "true" : "false";
    case 'N': std::snprintf(text, sizeof text, "%.*f", std::clamp(field.decimals_value(), 0, 15), value.number); return text;
    default: return value.text.toStdString();
  }
}

Qt::Alignment GridAlignment(const CFieldInfo& field) {
  switch (field.type()) {
    case 'D':
    case 'L': return Qt::AlignHCenter | Qt::AlignVCenter;
    case 'N': return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

CQueryGridDialog::CQueryGridDialog(QWidget* parent, const CFieldList* fields, CQueryValueList* values,
                                   CWorkAreaList* list, CQueryRecordset* recordset)
    : CDialog(parent), fields_(fields), values_(values), list_(list), recordset_(recordset) {
  setObjectName(QStringLiteral("QueryGridBox"));
  setWindowTitle(QStringLiteral("Query Grid"));
  // The grid takes any extra room: more columns show without scrolling.
  SetResizableClientSizeDu(318, 201);

  auto* menu = new QMenuBar(this);
  menu->setNativeMenuBar(false);
  Place(menu, 0, 0, 318, 11, kGrowX);
  export_ = menu->addMenu(QStringLiteral("&File"))
                ->addAction(QStringLiteral("&Export as CSV..."), this, &CQueryGridDialog::OnExportCsv);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  ok->setDefault(true);
  Place(ok, 0, 11, 318, 15, kGrowX);
  grid_ = new QTableView(this);
  SetControlId(grid_, IDC_GRID);
  Place(grid_, 0, 26, 318, 156, kGrowX | kGrowY);
  grid_->setItemDelegate(new CFieldDelegate(grid_));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->setWordWrap(false);
  grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QHeaderView* rows = grid_->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(fontMetrics().height() + 4);
  grid_->horizontalHeader()->setHighlightSections(false);
  grid_->hide();
  grid_->installEventFilter(this);
  connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // The rows are fetched as they are drawn; a failure is told after.
    QTimer::singleShot(0, this, &CQueryGridDialog::SayFailure);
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
    Place(button, b.x, 189, 80, 11, kMoveY);
    connect(button, &QPushButton::clicked, this, b.handler);
  }
  connect(ok, &QPushButton::clicked, this, &CQueryGridDialog::OnOK);
}

CQueryGridDialog::~CQueryGridDialog() = default;

void CQueryGridDialog::OnInitDialog() {
  std::vector<CResultModel::Column> columns;
  for (const CFieldInfo& f : *fields_) columns.push_back({list_->codepage.Text(f.name), GridAlignment(f)});
  model_ = new CResultModel(recordset_, std::move(columns),
                            [this](int column) {
                              const size_t i = static_cast<size_t>(column);
                              return GridText((*fields_)[i], (*values_)[i]);
                            },
                            this);
  grid_->setModel(model_);
  row_count_ = model_->rowCount();
  setWindowTitle(QStringLiteral("Query Grid - %1 %2").arg(row_count_).arg(row_count_ == 1 ? "Row" : "Rows"));
  // A column holds its name or its value, whichever is wider.
  const int digit = grid_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (size_t i = 0; i < fields_->size(); ++i) {
    const CFieldInfo& f = (*fields_)[i];
    // A date shows with its four-digit year.
    const qsizetype value = f.type() == 'D' ? 10 : f.width_value();
    const int chars = static_cast<int>(std::max<qsizetype>(f.name.size(), value));
    grid_->setColumnWidth(static_cast<int>(i), chars * digit + 2 * digit);
  }
  grid_->show();
  // The first rows are fetched now, so that a failure is told at once.
  model_->Text(0, 0);
  SayFailure();
}

QScrollBar* CQueryGridDialog::scroll_bar() const { return grid_->verticalScrollBar(); }
int CQueryGridDialog::top_row() const { return grid_->verticalScrollBar()->value(); }
int CQueryGridDialog::page_rows() const { return std::max(1, grid_->verticalScrollBar()->pageStep()); }

void CQueryGridDialog::ScrollBy(int rows) {
  QScrollBar* bar = grid_->verticalScrollBar();
  bar->setValue(bar->value() + rows);
}

bool CQueryGridDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
      CopySelectedCells(grid_);
      return true;
    }
    const bool control = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
      case Qt::Key_Down: OnScrollDown(); return true;
      case Qt::Key_Up: OnScrollUp(); return true;
      case Qt::Key_PageDown: OnPgDn(); return true;
      case Qt::Key_PageUp: OnPgUp(); return true;
      case Qt::Key_Home:
        if (!control) break;
        grid_->verticalScrollBar()->setValue(0);
        return true;
      case Qt::Key_End:
        if (!control) break;
        grid_->verticalScrollBar()->setValue(grid_->verticalScrollBar()->maximum());
        return true;
      default: break;
    }
  }
  return CDialog::eventFilter(watched, event);
}

void CQueryGridDialog::SayFailure() {
  if (!recordset_->failed() || failure_shown_) return;
  failure_shown_ = true;
  UserPrompts().MessageBox(this, QStringLiteral("Query failed: ") + recordset_->error().Text(), QString(),
                           MB_OK | MB_ICONEXCLAMATION);
}

void CQueryGridDialog::OnExportCsv() {
  const QString path = UserPrompts().ChooseFile(
      this, false, {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("*.csv"), QStringLiteral("csv")},
      QFileInfo(list_->path).absolutePath());
  if (path.isEmpty()) return;
  std::vector<std::string> names;
  for (const CFieldInfo& f : *fields_) names.push_back(list_->codepage.Text(f.name).toStdString());
  // The result is walked from its first row; the grid fetches its rows
  // again by their positions.
  const QString error = WriteCsv(path, names, [this](int row, std::vector<std::string>* values, QString* failure) {
    if (row == 0) recordset_->MoveFirst();
    else recordset_->MoveNext();
    if (recordset_->failed()) *failure = QStringLiteral("Query failed: ") + recordset_->error().Text();
    if (recordset_->failed() || recordset_->IsEOF() || recordset_->IsBOF()) return false;
    for (size_t i = 0; i < fields_->size(); ++i) values->push_back(CsvText((*fields_)[i], (*values_)[i]));
    return true;
  });
  if (!error.isEmpty()) UserPrompts().MessageBox(this, error, QString(), MB_OK | MB_ICONEXCLAMATION);
}

void CQueryGridDialog::OnOK() { EndDialog(1); }
void CQueryGridDialog::OnScrollDown() { ScrollBy(1); }
void CQueryGridDialog::OnScrollUp() { ScrollBy(-1); }
void CQueryGridDialog::OnPgUp() { ScrollBy(-page_rows()); }
void CQueryGridDialog::OnPgDn() { ScrollBy(page_rows()); }

}  // namespace zephol::app
