// Editing one cell of the browse grid in place, apart from the widgets.
// The record is read and locked when the editing starts, as the add/edit
// form does; the text typed goes through the field editor's checks and the
// record is written as the form writes it (only while it is still as it
// was read, every open index kept up to date). The last change saved can
// be undone: the record as it was is written back, under the same locks
// and checks, while nobody has changed it since.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "app/data/field_info.h"
#include "app/data/record_writer.h"

namespace zephol::app {

class AddEdState;
class CWorkAreaList;

class BrowseCellEdit {
 public:
  BrowseCellEdit(CWorkAreaList& list, CFieldList& fields);
  ~BrowseCellEdit();

  // Starts editing field `field` of record `recno`: reads the record and
  // takes its lock. Not ok when the record cannot be edited (read-only
  // table, a memo field, a deleted record, the lock held elsewhere).
  WriteResult Begin(long recno, int field);
  bool editing() const { return editing_ != nullptr; }
  // The editor's text at the start: the field's value as the form shows it.
  QByteArray text() const;
  // Checks `text` as the field's editor does when it is left and writes
  // the record; the editing ends unless a check refused the text.
  WriteResult Save(const QByteArray& text);
  // Ends the editing without writing; the lock goes.
  void Cancel();

  bool can_undo() const { return undo_recno_ > 0; }
  long undo_record() const { return undo_recno_; }
  WriteResult Undo();

 private:
  CWorkAreaList& list_;
  CFieldList& fields_;
  std::unique_ptr<AddEdState> editing_;
  int field_ = -1;
  QByteArray before_;         // the record as read when the editing began
  long undo_recno_ = 0;       // the record of the last change saved
  QByteArray undo_before_;    // it before that change
  QByteArray undo_after_;     // and after
};

}  // namespace zephol::app
