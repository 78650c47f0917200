// BROWSE DATABASE: the browse grid with its header line of field names, the
// DELETED indicator of the current record, Delete/Recall and OK.
#pragma once

#include "app/data/field_info.h"
#include "app/platform/dialog.h"

class QLabel;
class QPushButton;

namespace zephol::app {

class CBrowBox;
class CWorkAreaList;

class CBrowDlg : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_OK = 802, IDC_DELETED = 1060, IDC_DELETE_RECALL = 1065 };

  CBrowDlg(QWidget* parent, CWorkAreaList* list, CFieldList* fields, int mode);

  void OnOk();
  void OnDeleteRecall();
  // Shows DELETED when the current record is deleted.
  void UpdateDeletedIndicator();
  // Redraws the header line (after a horizontal scroll).
  void UpdateHeader();

  CBrowBox* grid() const { return grid_; }
  // Ends the window; the column widths are remembered for the table.
  void done(int result) override;
  QLabel* deleted_label() const { return deleted_; }
  bool descending() const { return descending_; }

 protected:
  void OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Dragging a border between two names in the header line sets the width
  // of the column on its left.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Hands a key that moves the rows to the grid; false for other keys.
  bool ForwardRowKey(QKeyEvent* event);
  // The header line's x in the grid's viewport; false outside the header.
  bool HeaderX(const QPointF& position, int* x) const;

  CWorkAreaList* list_;
  CFieldList* fields_;
  int mode_;                    // passed by the main window; not used further
  QLabel* deleted_ = nullptr;
  CBrowBox* grid_ = nullptr;
  bool descending_ = false;
  int dragged_ = -1;            // the field whose border is being dragged     // the controlling FoxPro tag runs descending
};

}  // namespace zephol::app
