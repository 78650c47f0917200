// Input Box For Seek Variable: a key typed and sought in the controlling
// index; the record at it becomes current.
#pragma once

#include "app/platform/dialog.h"

class QLineEdit;

namespace zephol::app {

class CWorkAreaList;

class CSeekBox : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_KEY = 1122, IDC_OK = 1123, IDC_CANCEL = 1124 };

  CSeekBox(QWidget* parent, CWorkAreaList* list);

  void OnOk();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CWorkAreaList* list_;
  QLineEdit* key_ = nullptr;
};

}  // namespace zephol::app
