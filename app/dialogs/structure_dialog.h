// Database Field Structures (template StruBox): the fields of a new table
// (File > New) or of the current one (Options > Modify Structure), added,
// inserted and deleted one by one; Done writes the table.
//
// Controls: Field Name 707, Type 708, Width 709, Decimal 710, Add 701,
// Insert 704, Delete 705, Done 703, Cancel 706, the column header 119, the
// "Processing" label 1056 and field 1057 with the copy progress, and the
// field list view. New tables also get a Table type (dBASE III by default,
// as before; FoxPro 2 with an FPT memo file, Visual FoxPro, dBASE IV) made
// at run time; Modify Structure gets a
// Change button 720 that gives the highlighted field the typed name, type,
// width and decimals and keeps its values (a renamed or resized field
// carries its column). Done lists the values the change would lose and
// asks first, Cancel the default; a change that loses nothing asks nothing.
//
// The window can be resized: the field list takes the extra room.
#pragma once

#include <QByteArray>

#include <vector>

#include "app/data/field_info.h"
#include "app/platform/codepage.h"
#include "app/platform/dialog.h"
#include "engine/core/dbf_layout.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zephol::app {

class CWorkAreaList;
class CBrowStru;
class CPercentBar;

class CStructureDialog : public CDialog {
  Q_OBJECT
 public:
  enum : int {
    IDC_ADD = 701, IDC_DONE = 703, IDC_INSERT = 704, IDC_DELETE = 705, IDC_CANCEL = 706,
    IDC_NAME = 707, IDC_TYPE = 708, IDC_WIDTH = 709, IDC_DECIMAL = 710, IDC_HEADER = 119,
    IDC_PROCESSING = 1056, IDC_PROGRESS = 1057, IDC_TABLE_TYPE = 1100, IDC_CHANGE = 720, IDC_CODEPAGE = 1101,
  };

  CStructureDialog(QWidget* parent, bool new_table, CFieldList* fields, CWorkAreaList* list);

  void OnNameChanged();
  void OnTypeChosen();
  void OnWidthChanged();
  void OnDecimalChanged();
  // A new table's code page chosen: the names typed so far are given its
  // bytes, or the choice goes back when one of them cannot be held.
  void OnCodepageChosen();
  // A new table's type chosen: the type list follows; back to the one
  // before while a field of a binary type is in the list and the new type
  // has none.
  void OnTableTypeChosen();
  void OnAdd();
  void OnInsert();
  void OnDelete();
  void OnChange();
  // Modify Structure: a field clicked in the list fills the inputs, to be
  // changed from there.
  void ShowField(int row);
  void OnDone();
  void OnCancel();

  // The "Processing" bar of the record copy.
  void ShowCopyProgress(int percent);

  CBrowStru* view() const { return view_; }
  CPercentBar* progress() const { return progress_; }

 protected:
  void OnInitDialog() override;

 private:
  QByteArray TypeWord() const;
  // The binary type chosen (Visual FoxPro tables), else 0.
  char ChosenBinary() const;
  // The type letter chosen: the binary type or the type word's; 0 for none.
  char ChosenType() const;
  // The types offered: the classic five, and Visual FoxPro's binary ones.
  void FillTypes(bool vfp);
  // A new table's dialect, from its Table type.
  engine::DbfDialect NewDialect() const;
  void EnableAddInsert(bool on);
  void ClearInputs();
  // Name, width and decimals as Add and Insert read them; false (message
  // shown) when the field is not complete or its name is in use.
  // `except` is the row the field replaces (-1: none).
  bool ReadField(bool cut_at_blanks, const QString& not_ready, CFieldInfo* field, int except = -1);
  // Whether `name` is free: no field has it but the one Change would replace.
  bool NameFree(const QByteArray& name, int except) const;
  // The row Change replaces: the highlighted one (Modify Structure only).
  int ChangeRow() const;
  // Asks about the values the change would lose: true to go on.
  bool AcceptLoss();
  bool WriteNewTable();
  bool WriteChangedTable();

  bool new_table_;
  CFieldList* fields_;
  CWorkAreaList* list_;
  std::vector<QByteArray> origins_;  // per field: the old field it carries, or empty
  bool modified_ = false;

  QLineEdit* name_;
  QListWidget* type_;
  QLineEdit* width_;
  QLineEdit* decimal_;
  QPushButton* add_;
  QPushButton* insert_;
  QPushButton* change_ = nullptr;
  QComboBox* table_type_ = nullptr;  // a new table's type
  int chosen_table_type_ = 0;
  QComboBox* codepage_ = nullptr;  // a new table's code page
  int chosen_codepage_ = 0;          // its choice the names are in
  TableCodepage names_in_;           // the field names' code page: the chosen one, or the table's
  CBrowStru* view_;
  CPercentBar* progress_;
};

}  // namespace zephol::app
