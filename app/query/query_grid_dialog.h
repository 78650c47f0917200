// Query Grid: the rows of the query, a page at a time (as many as the
// window has room for), in a grid with one column per field of the current
// table; four buttons, a scroll bar, the wheel and the keys to move; the
// number of rows in the caption.
//
// Controls: OK 44, the grid 26, Scroll Down 45, Scroll Up 46, PgUp 47,
// Page Down 48, the scroll bar 49.
#pragma once

#include <memory>

#include "app/data/field_info.h"
#include "app/platform/dialog.h"
#include "app/query/query_pager.h"
#include "app/query/query_recordset.h"

class QScrollBar;

namespace zephol::app {

class CGrid;
class CWorkAreaList;

// A field's value as the grid shows it (Character text, M/DD/YYYY dates,
// .T./.F., numbers with the field's decimals, "Memo").
QString GridText(const CFieldInfo& field, const CQueryValue& value);
// The grid's alignment for the field's column (CGrid::Alignment).
int GridAlignment(const CFieldInfo& field);

class CQueryGridDialog : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_OK = 44, IDC_GRID = 26, IDC_SCROLL_DOWN = 45, IDC_SCROLL_UP = 46, IDC_PGUP = 47, IDC_PGDN = 48, IDC_SCROLL_BAR = 49 };

  CQueryGridDialog(QWidget* parent, const CFieldList* fields, CQueryValueList* values, CWorkAreaList* list,
                   CQueryRecordset* recordset);
  ~CQueryGridDialog() override;

  CGrid* grid() const { return grid_; }
  QScrollBar* scroll_bar() const { return scroll_bar_; }
  long row_count() const { return row_count_; }
  const QueryPager& pager() const { return pager_; }

  void OnOK();
  void OnScrollDown();
  void OnScrollUp();
  void OnPgUp();
  void OnPgDn();

 protected:
  void OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;
  // The wheel over the grid and its keys move the rows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The page as many rows as the grid has room for.
  void FitPage();
  // The scroll bar follows the page.
  void UpdateScrollBar();
  void GoTo(long row);
  void SetUpColumns();
  void ShowRow(int grid_row, long number);
  // A failed fetch ends the page with the driver's reason.
  void SayFailure();

  const CFieldList* fields_;
  CQueryValueList* values_;
  CWorkAreaList* list_;
  CQueryRecordset* recordset_;
  CGrid* grid_;
  QScrollBar* scroll_bar_;
  QueryPager pager_;
  long row_count_ = 0;
  bool started_ = false;
  bool failure_shown_ = false;
};

}  // namespace zephol::app
