// Close Database(s): closes one open table, or all of them.
//
// Controls: combo box 303 (the open tables, sorted), Close 301,
// Close All 302, Cancel 304.
#pragma once

#include "app/platform/dialog.h"

class QComboBox;

namespace zephol::app {

class CWorkAreaList;

class CCloseBox : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_CLOSE = 301, IDC_CLOSE_ALL = 302, IDC_NAMES = 303, IDC_CANCEL = 304 };

  CCloseBox(QWidget* parent, CWorkAreaList* list);

  void OnClose();
  void OnCloseAll();
  void OnCancel();

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CWorkAreaList* list_;
  QComboBox* names_;
};

}  // namespace zephol::app
