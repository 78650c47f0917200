// Export to PostgreSQL: the current table (with its open indexes and its
// production CDX) loaded into a server through the same code as
// zephol-tool's export, in one transaction, with progress and Cancel.
//
// Controls: Export 1, Cancel/Close 2, the connection 101, schema 102,
// table 103, "if it exists" 104, deleted records 105, the progress bar 106,
// the status line 107.
#pragma once

#include "app/dialogs/pg_export_state.h"
#include "app/platform/dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zephol::app {

class CWorkAreaList;
class CPercentBar;

class CPgExportDialog : public CDialog {
  Q_OBJECT
 public:
  enum : int {
    IDC_EXPORT = 1,
    IDC_CANCEL = 2,
    IDC_CONNECTION = 101,
    IDC_SCHEMA = 102,
    IDC_TABLE = 103,
    IDC_MODE = 104,
    IDC_DELETED = 105,
    IDC_PROGRESS = 106,
    IDC_STATUS = 107
  };

  CPgExportDialog(CWorkAreaList* list, QWidget* parent);

  void OnExport();
  void OnCancel();

 protected:
  void OnInitDialog() override;
  // Escape or closing the window while the load runs stops it, as Cancel does.
  void reject() override;

 private:
  PgExportState StateFromControls() const;
  bool Progress(const std::string& table, long done, long total);

  CWorkAreaList* list_;
  QLineEdit* connection_ = nullptr;
  QLineEdit* schema_ = nullptr;
  QLineEdit* table_ = nullptr;
  QComboBox* mode_ = nullptr;
  QCheckBox* deleted_ = nullptr;
  CPercentBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool running_ = false;
  bool stop_ = false;
};

}  // namespace zephol::app
