// Memo Edit Box: a memo field's text in a multi-line editor; Save hands a
// changed text back to the add/edit form, which writes it with the record.
#pragma once

#include <QByteArray>

#include "app/platform/codepage.h"
#include "app/platform/dialog.h"

class QPlainTextEdit;

namespace zephol::app {

class AddEdState;

class CMemEditBox : public CDialog {
  Q_OBJECT
 public:
  enum : int { IDC_TEXT = 1127, IDC_SAVE = 1125, IDC_CANCEL = 1126 };

  CMemEditBox(QWidget* parent, AddEdState* state, int position, const QByteArray& name);

  void OnSave();

  // Memo text as stored in the table's code page (lines ended by CR LF) and
  // as edited (LF).
  static QString ToEditor(const TableCodepage& codepage, const QByteArray& memo);
  // The memo's bytes; empty with `refused` set when a character has no byte.
  static QByteArray FromEditor(const TableCodepage& codepage, const QString& text, QString* refused);

 private:
  AddEdState* state_;
  int position_;
  QByteArray name_;
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace zephol::app
