// Query Grid: the rows of the query in a table view over a CResultModel,
// one column per field of the current table and the row numbers at the
// left; four buttons, the view's scroll bar, the wheel and the keys move
// the rows; the number of rows in the caption. File > Export as CSV writes
// the rows of the result in their order, as the Browse's export does.
//
// Controls: OK 44, the grid 26, Scroll Down 45, Scroll Up 46, PgUp 47,
// Page Down 48.
#pragma once

#include <QTableView>

#include <string>

#include "app/data/field_info.h"
#include "app/platform/dialog.h"
#include "app/query/query_recordset.h"
#include "app/query/result_model.h"

class QAction;
class QScrollBar;

namespace zephol::app {

class CWorkAreaList;

// A field's value as the grid shows it (Character text, M/DD/YYYY dates,
// .T./.F., numbers with the field's decimals, "Memo").
QString GridText(const CFieldInfo& field, const CQueryValue& value);
// The grid's alignment for the field's column.
Qt::Alignment GridAlignment(const CFieldInfo& field);
// A field's value as CSV text (UTF-8, not yet quoted), as the tool's CSV
// dump writes it: text as fetched, numbers with the field's decimals, dates
// CCYY-MM-DD, logicals true or false; empty when null, and for a memo (the
// result holds none).
std::string CsvText(const CFieldInfo& field, const CQueryValue& value);

class CQueryGridDialog : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_OK = 44, IDC_GRID = 26, IDC_SCROLL_DOWN = 45, IDC_SCROLL_UP = 46, IDC_PGUP = 47, IDC_PGDN = 48 };

  CQueryGridDialog(QWidget* parent, const CFieldList* fields, CQueryValueList* values, CWorkAreaList* list,
                   CQueryRecordset* recordset);
  ~CQueryGridDialog() override;

  QTableView* grid() const { return grid_; }
  CResultModel* result() const { return model_; }
  QScrollBar* scroll_bar() const;
  long row_count() const { return row_count_; }
  QAction* export_action() const { return export_; }
  // The first row in view (0-based) and how many whole rows the view shows.
  int top_row() const;
  int page_rows() const;

  void OnOK();
  void OnScrollDown();
  void OnScrollUp();
  void OnPgUp();
  void OnPgDn();
  void OnExportCsv();

 protected:
  void OnInitDialog() override;
  // The grid's keys move the rows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ScrollBy(int rows);
  // A failed fetch ends the rows with the driver's reason, once.
  void SayFailure();

  const CFieldList* fields_;
  CQueryValueList* values_;
  CWorkAreaList* list_;
  CQueryRecordset* recordset_;
  QTableView* grid_;
  QAction* export_ = nullptr;
  CResultModel* model_ = nullptr;
  long row_count_ = 0;
  bool failure_shown_ = false;
};

}  // namespace zephol::app
