// ZAP A Database: after its question is answered with OK, the current
// table is emptied (the old files kept as BAK and TBK) and its indexes are
// rebuilt empty.
//
// Controls: OK 1, Cancel 2 (the default: Enter empties nothing), the
// question and the line naming the table and its record count. A table
// that may only be read is refused when the dialog opens.
#pragma once

#include "app/data/field_info.h"
#include "app/platform/dialog.h"

class QLabel;

namespace zephol::app {

class CWorkAreaList;

class CZapBox : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_OK = 1, IDC_CANCEL = 2, IDC_TABLE = 140 };

  CZapBox(CWorkAreaList* list, CFieldList* fields, QWidget* parent);

  void OnOK();
  void OnCancel();

 protected:
  void OnInitDialog() override;

 private:
  CWorkAreaList* list_;
  CFieldList* fields_;
  QLabel* table_;
};

}  // namespace zephol::app
