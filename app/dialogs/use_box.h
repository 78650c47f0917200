// Select/Use Database: picks the current table among the open ones and
// opens it again in the engines, its text read in the code page its header
// declares or the one the user says it is in. What the user says is kept
// with the work area; it goes into the header only when asked.
//
// Controls: list box 205 (the open tables, sorted), OK 202 (shown once a
// name is picked), its disabled look-alike 203 (shown until then), Cancel 201,
// the code page 206 and "write it into the header" 207.
#pragma once

#include "app/platform/dialog.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace zephol::app {

class CWorkAreaList;

class CUseBox : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_CANCEL = 201, IDC_OK = 202, IDC_OK_DISABLED = 203, IDC_LIST = 205, IDC_CODEPAGE = 206,
               IDC_WRITE_CODEPAGE = 207 };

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
  QComboBox* codepage_;
  QCheckBox* write_codepage_;
};

}  // namespace zephol::app
