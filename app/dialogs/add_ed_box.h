// Add/Edit: one record as a page of twelve field names with an editor per
// field, the record counter, Page Up/Down, Previous/Next, Seek,
// Delete/Recall, Save and Cancel. What it does lives in AddEdState; the
// editors' rules in FieldEditState.
#pragma once

#include <QLineEdit>
#include <QListWidget>

#include <memory>
#include <vector>

#include "app/data/field_info.h"
#include "app/dialogs/add_ed_state.h"
#include "app/dialogs/field_edit_state.h"
#include "app/platform/codepage.h"
#include "app/platform/dialog.h"

class QLabel;
class QPushButton;

namespace zephol::app {

class CAddEdBox;
class CWorkAreaList;

// The list of field names: its items are never selected.
class CFieldNameList : public QListWidget {
  Q_OBJECT
 public:
  explicit CFieldNameList(QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The editor of one field: every key goes through its FieldEditState, whose
// cells are the table's bytes. A text field of a double-byte code page, whose
// characters take one or two bytes, is edited as the line edit edits text;
// each change is checked against what the field can hold.
class CFieldEdit : public QLineEdit {
  Q_OBJECT
 public:
  CFieldEdit(CAddEdBox* form, int field, const FieldEditState& state, int char_width);

  int field() const { return field_; }
  const FieldEditState& state() const { return state_; }
  // Checks the text and hands the value to the form (when it was changed).
  void Commit();
  // Selects the whole value, so that typing replaces it.
  void SelectAll();
  // Forgets what was typed: the editor goes with the record it showed.
  void Discard() { committed_ = true; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Show();
  // Shows a NULL value as such; a NULL value, an autoincrement field and
  // _NullFlags take no typing.
  void ShowNull(const CFieldInfo& info);
  // Ctrl+0: a nullable field NULL, or its blank again.
  void ToggleNull();
  // The double-byte text editor's key: taken when the field can hold the
  // text it leaves.
  void NativeKey(QKeyEvent* event);
  // Says why a keystroke or paste was not taken.
  void Refuse(const QString& why);
  // Takes the caret and selection the mouse set.
  void SyncSelection();

  CAddEdBox* form_;
  int field_;
  FieldEditState state_;
  int char_width_;
  bool committed_ = true;  // nothing typed since the last commit
  bool fixed_ = false;     // autoincrement, _NullFlags or a NULL value: shown, never typed
  bool native_ = false;    // a text field of a double-byte code page
};

class CAddEdBox : public CDialog {
  Q_OBJECT
 public:
  enum : int {
    IDC_NAMES = 1101,
    IDC_PAGE_UP = 1103,
    IDC_PAGE_UP_OFF = 1104,
    IDC_PAGE_DOWN = 1105,
    IDC_PAGE_DOWN_OFF = 1106,
    IDC_PREVIOUS = 1107,
    IDC_NEXT = 1108,
    IDC_SEEK = 1109,
    IDC_SAVE = 1111,
    IDC_CANCEL = 1112,
    IDC_INS = 1118,
    IDC_DELETED = 1120,
    IDC_DELETE_RECALL = 1121,
    IDC_FIRST_EDITOR = 701,
  };

  CAddEdBox(bool from_browse, CFieldList* fields, CWorkAreaList* list, int mode, QWidget* parent);

  AddEdState& state() { return state_; }
  const TableCodepage& codepage() const;
  bool insert_mode() const { return insert_mode_; }
  void ToggleInsert();
  // The editors of the page, from the top.
  const std::vector<CFieldEdit*>& editors() const { return editors_; }
  // Opens the memo editor for field `field`.
  void EditMemo(int field);
  // "Save changes to this record?" when there are changes: true when the
  // form may go on (saved, or dropped), false to stay.
  bool ResolveChanges();
  // Before the first change of an existing record: holds it, asking what to
  // do while another process holds it. False drops the change.
  bool HoldForEdit();

  void OnPageUp();
  void OnPageDown();
  void OnNext();
  void OnPrevious();
  void OnSeek();
  void OnDeleteRecall();
  void OnSave();
  void OnCancel();

 protected:
  void OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;

 private:
  void BuildPage();
  // Places the page's editors, as wide as their fields up to the room there is.
  void LayoutEditors();
  void ShowRecord();
  void CommitEditors();
  // Saves the record; a record another user changed meanwhile is reloaded
  // (the default) or overwritten, as the user chooses. True when written.
  bool SaveRecord();
  void AfterMove(Step step, bool forward);

  CWorkAreaList* list_;
  CFieldList* fields_;
  AddEdState state_;
  bool from_browse_;
  bool insert_mode_ = false;
  CFieldNameList* names_ = nullptr;
  QPushButton* page_up_ = nullptr;
  QPushButton* page_up_off_ = nullptr;
  QPushButton* page_down_ = nullptr;
  QPushButton* page_down_off_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* delete_recall_ = nullptr;
  QLabel* ins_ = nullptr;
  QLabel* deleted_ = nullptr;
  std::vector<CFieldEdit*> editors_;
  int char_width_ = 8;
};

// Runs the form on the browse grid's current record (registered with Browse).
void EditFromBrowse(QWidget* parent, CWorkAreaList* list, CFieldList* fields);

}  // namespace zephol::app
