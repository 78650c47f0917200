// Pack (Remove Records Marked For Deletion): the current table rewritten
// without its deleted records, the old files kept as BAK and TBK, the
// indexes rebuilt.
//
// Controls: OK 1, Cancel 2, the "Processing" field 1900 with its bar, the
// "Reindexing" field 1058 with its bar, and the black frame 130 over the
// progress field, shown once rebuilding starts.
#pragma once

#include "app/data/field_info.h"
#include "app/platform/dialog.h"

class QFrame;

class QLabel;

namespace zephol::app {

class CWorkAreaList;
class CPercentBar;

class CPackBox : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_OK = 1, IDC_CANCEL = 2, IDC_FRAME = 130, IDC_TABLE = 140, IDC_REINDEXING = 1058, IDC_PROCESSING = 1900 };

  CPackBox(CWorkAreaList* list, CFieldList* fields, QWidget* parent);

  void OnOK();
  void OnCancel();

  CPercentBar* processing_bar() const { return processing_; }
  CPercentBar* reindexing_bar() const { return reindexing_; }

 protected:
  void OnInitDialog() override;

 private:
  // The rebuilds' progress; the frame shows once they begin.
  void ShowIndexProgress(int percent);

  CWorkAreaList* list_;
  CFieldList* fields_;
  QFrame* frame_ = nullptr;
  QLabel* table_;
  CPercentBar* processing_ = nullptr;
  CPercentBar* reindexing_ = nullptr;
};

}  // namespace zephol::app
