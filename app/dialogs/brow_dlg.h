// BROWSE DATABASE: the browse grid with its header of field names, the
// DELETED indicator of the current record, Delete/Recall and OK; File >
// Export as CSV writes the rows in the order shown, Edit > Copy (Ctrl+C)
// the selected rows as tab-separated text; the status line tells the
// current record (and the rows a filter shows). View has the grid's sort,
// find and filter row, each with its key; Find opens an edit on the status
// line whose Enter finds the value in the current column. Escape stops a
// scan or an index build that runs.
#pragma once

#include "app/data/field_info.h"
#include "app/platform/dialog.h"

class QAction;
class QLabel;
class QLineEdit;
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
  // Ctrl+F: the find edit, focused; F3: the next row that holds its value.
  void ShowFind();
  void FindNext();
  QLineEdit* find_edit() const { return find_; }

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
  void reject() override;

 private:
  // Hands a key that moves the rows to the grid; false for other keys.
  bool ForwardRowKey(QKeyEvent* event);

  CWorkAreaList* list_;
  CFieldList* fields_;
  int mode_;                    // passed by the main window; not used further
  QLabel* deleted_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* export_ = nullptr;
  QLineEdit* find_ = nullptr;
  bool found_once_ = false;     // the find edit's value was looked for
  CBrowBox* grid_ = nullptr;
  bool descending_ = false;     // the controlling FoxPro tag runs descending
};

}  // namespace zephol::app
