// Query Grid: the rows of the query, sixteen at a time, in a grid with one
// column per field of the current table, and four buttons to move.
//
// Controls: OK 44, the grid 26, Scroll Down 45, Scroll Up 46, PgUp 47,
// Page Down 48.
#pragma once

#include <memory>

#include "app/data/field_info.h"
#include "app/platform/dialog.h"
#include "app/query/query_pager.h"
#include "app/query/query_recordset.h"

namespace zephol::app {

class CGrid;
class CWorkAreaList;

// A field's value as the grid shows it (Character text, M/DD/YY dates,
// .T./.F., numbers with the field's decimals, "Memo").
QString GridText(const CFieldInfo& field, const CQueryValue& value);
// The grid's alignment for the field's column (CGrid::Alignment).
int GridAlignment(const CFieldInfo& field);

class CQueryGridDialog : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_OK = 44, IDC_GRID = 26, IDC_SCROLL_DOWN = 45, IDC_SCROLL_UP = 46, IDC_PGUP = 47, IDC_PGDN = 48 };

  CQueryGridDialog(QWidget* parent, const CFieldList* fields, CQueryValueList* values, CWorkAreaList* list,
                   CQueryRecordset* recordset);
  ~CQueryGridDialog() override;

  CGrid* grid() const { return grid_; }
  const QueryPager& pager() const { return pager_; }

  void OnOK();
  void OnScrollDown();
  void OnScrollUp();
  void OnPgUp();
  void OnPgDn();

 protected:
  void OnInitDialog() override;

 private:
  void SetUpColumns();
  void ShowRow(int grid_row, long number);
  // A failed fetch ends the page with the driver's reason.
  void SayFailure();

  const CFieldList* fields_;
  CQueryValueList* values_;
  CWorkAreaList* list_;
  CQueryRecordset* recordset_;
  CGrid* grid_;
  QueryPager pager_;
  bool failure_shown_ = false;
};

}  // namespace zephol::app
