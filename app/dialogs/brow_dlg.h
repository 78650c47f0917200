// BROWSE DATABASE: the browse grid with its header of field names, the
// DELETED indicator of the current record, Delete/Recall and OK; File >
// Export as CSV writes the rows in the order shown, Edit > Copy (Ctrl+C)
// the selected rows as tab-separated text; the status line tells the
// current record.
#pragma once

#include "app/data/field_info.h"
#include "app/platform/dialog.h"

class QAction;
class QLabel;
class QPushButton;

namespace zephol::app {

class CBrowBox;
class CWorkAreaList;

class CBrowDlg : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_OK = 802, IDC_DELETED = 1060, IDC_DELETE_RECALL = 1065, IDC_STATUS = 1066 };

  CBrowDlg(QWidget* parent, CWorkAreaList* list, CFieldList* fields, int mode);

  void OnOk();
  void OnDeleteRecall();
  // Asks for a file and writes the rows shown to it as CSV.
  void OnExportCsv();
  // Shows DELETED when the current record is deleted, and the record in
  // the status line.
  void UpdateDeletedIndicator();

  CBrowBox* grid() const { return grid_; }
  // Ends the window; the column widths are remembered for the table.
  void done(int result) override;
  QLabel* deleted_label() const { return deleted_; }
  QLabel* status_label() const { return status_; }
  QAction* export_action() const { return export_; }
  bool descending() const { return descending_; }

 protected:
  void OnInitDialog() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Hands a key that moves the rows to the grid; false for other keys.
  bool ForwardRowKey(QKeyEvent* event);

  CWorkAreaList* list_;
  CFieldList* fields_;
  int mode_;                    // passed by the main window; not used further
  QLabel* deleted_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* export_ = nullptr;
  CBrowBox* grid_ = nullptr;
  bool descending_ = false;     // the controlling FoxPro tag runs descending
};

}  // namespace zephol::app
