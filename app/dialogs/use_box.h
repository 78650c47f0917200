// Select/Use Database: picks the current table among the open ones and
// opens it again in the engines.
//
// Controls: list box 205 (the open tables, sorted), OK 202 (shown once a
// name is picked), its disabled look-alike 203 (shown until then), Cancel 201.
#pragma once

#include "app/platform/dialog.h"

class QListWidget;
class QPushButton;

namespace zephol::app {

class CWorkAreaList;

class CUseBox : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_CANCEL = 201, IDC_OK = 202, IDC_OK_DISABLED = 203, IDC_LIST = 205 };

  CUseBox(QWidget* parent, CWorkAreaList* list);

  void OnSelectionChange();
  void OnOk();
  void OnCancel();

 protected:
  void OnInitDialog() override;

 private:
  CWorkAreaList* list_;
  QListWidget* names_;
  QPushButton* ok_;
  QPushButton* ok_disabled_;
};

}  // namespace zephol::app
