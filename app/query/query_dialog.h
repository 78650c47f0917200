// Query: conditions of the form field, operator, value joined by AND or OR,
// and sort fields, over the current table; Get Records runs the query
// through the ODBC data source ZEPHOL and shows the rows in the Query Grid.
//
// Controls (twins: the active control, then its disabled look-alike at the
// same place): Select Field 32/33, Operators 27/28, Value 34/35, Connect
// 30/31, Query String 29, Sort On 42 (twin 43, never switched), Quit 37,
// Clear All 38, Sort 40/41 and Get Records 39/39, both made at run time.
#pragma once

#include <memory>

#include "app/data/field_info.h"
#include "app/platform/dialog.h"
#include "app/query/odbc_connection.h"
#include "app/query/query_recordset.h"
#include "app/query/query_state.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zephol::app {

class CWorkAreaList;

// The connect string of the data source (no "ODBC;" prefix: the driver
// manager refuses it).
inline constexpr const char* kQueryConnect = "DSN=ZEPHOL";

class CQueryDialog : public CDialog {
  Q_OBJECT
 public:
  enum : int {
    IDC_OPERATORS = 27, IDC_OPERATORS_TWIN = 28, IDC_QUERY_STRING = 29, IDC_CONNECT = 30, IDC_CONNECT_TWIN = 31,
    IDC_FIELDS = 32, IDC_FIELDS_TWIN = 33, IDC_VALUE = 34, IDC_VALUE_TWIN = 35, IDC_QUIT = 37, IDC_CLEAR_ALL = 38,
    IDC_GET_RECORDS = 39, IDC_SORT = 40, IDC_SORT_TWIN = 41, IDC_SORT_ON = 42, IDC_SORT_ON_TWIN = 43,
  };

  CQueryDialog(QWidget* parent, CWorkAreaList* list, CFieldList* fields, CQueryValueList* values);
  ~CQueryDialog() override;

  const QueryState& state() const { return *state_; }
  CQueryRecordset* recordset() const { return recordset_.get(); }

  void OnFieldChosen(int index);
  void OnOperatorChosen(int row);
  void OnValueChanged();
  void OnConnectorChosen(int row);
  // Enter in the value box.
  void OnValueEntered();
  void OnSort();
  void OnGetRecords();
  void OnClearAll();
  void OnQuit();

 protected:
  void OnInitDialog() override;
  // Escape quits, as the Quit button does.
  void reject() override;

 private:
  // The connection, checked: false (after saying why) when the query cannot run.
  bool Connect();
  void Say(const QString& text);
  void Act(const QueryState::Reply& reply);
  // Places a control and its disabled look-alike at one spot (dialog units).
  void PlaceTwins(QWidget* active, QWidget* twin, int x, int y, int width, int height);
  // Shows the state: which twin of each pair, the lists' items.
  void Sync();

  CWorkAreaList* list_;
  CFieldList* fields_;
  CQueryValueList* values_;
  std::unique_ptr<QueryState> state_;
  OdbcConnection db_;
  std::unique_ptr<CQueryRecordset> recordset_;

  QComboBox* fields_box_;
  QComboBox* fields_twin_;
  QListWidget* operators_;
  QListWidget* operators_twin_;
  QLineEdit* value_;
  QLineEdit* value_twin_;
  QListWidget* connect_;
  QListWidget* connect_twin_;
  QListWidget* query_string_;
  QListWidget* sort_on_;
  QPushButton* clear_all_;
  QPushButton* sort_ = nullptr;
  QPushButton* sort_twin_ = nullptr;
  QPushButton* get_records_ = nullptr;
  QPushButton* get_records_twin_ = nullptr;
};

}  // namespace zephol::app
