// What the add/edit form does, apart from its widgets: the record shown and
// its field values, the page of fields, the record-changed flag, moving in
// record or index order, the deletion mark, and saving.
//
// Saving checks every value first (a number that does not fit, a date that
// is not one, a memo the memo file cannot hold) and writes nothing while one
// is wrong; a record another process holds, or an index it holds, is not
// written either. The form then stays as it is, so the user can correct or
// try again.
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

#include "app/data/field_info.h"
#include "app/data/navigation.h"
#include "app/data/record_writer.h"
#include "app/platform/codepage.h"

namespace zephol::app {

class CWorkAreaList;

class AddEdState {
 public:
  enum Mode : int { kAppend = 1, kEdit = 2 };
  static constexpr int kFieldsPerPage = 12;

  AddEdState(CWorkAreaList& list, CFieldList& fields, int mode, bool from_browse);
  ~AddEdState();
  AddEdState(const AddEdState&) = delete;
  AddEdState& operator=(const AddEdState&) = delete;

  // Chooses the record to show (initialisation step 5) and loads it. False
  // when there is no table.
  bool Start();

  // ---- Pages -------------------------------------------------------------
  int first_field() const { return first_field_; }
  int page_field_count() const;
  bool more_pages() const;
  bool first_page() const { return first_field_ == 0; }
  int page_number() const { return first_field_ / kFieldsPerPage + 1; }
  void PageDown();
  void PageUp();

  // ---- The record --------------------------------------------------------
  long current_record() const;
  long record_count() const;
  bool is_new() const { return current_record() > record_count(); }
  bool deleted() const { return deleted_; }
  bool read_only() const;
  // Why the record could not be read; empty when it was.
  const QString& load_error() const { return load_error_; }
  bool changed() const { return changed_; }
  void MarkChanged() { changed_ = true; }
  const CFieldList& fields() const { return fields_; }
  // The table's text: how its bytes show and what typed text becomes.
  const TableCodepage& codepage() const;
  // An editor was left with a checked value; a memo came back from its editor.
  void SetValue(int field, const QByteArray& value);
  void SetMemo(int field, const QByteArray& memo);
  // A field whose editor holds text that is not a value (kept for
  // correction; Save refuses while there is one, with `message`).
  void SetInvalid(int field, const QString& message);
  // A nullable field made NULL, or given its blank value again; false for
  // a field that is not nullable.
  bool SetNull(int field, bool null);

  // ---- Moving ------------------------------------------------------------
  // The next or previous record; the changes of the record shown are the
  // caller's to save or drop first.
  Step Next() { return Move(true); }
  Step Previous() { return Move(false); }
  // Shows the mirror's current record again (after a seek).
  void Reload();

  // ---- Writing -----------------------------------------------------------
  // Checks every value; the first problem, or empty.
  QString Check() const;
  // Writes the record (appends it in append mode on a new record). Nothing
  // is written without changes. An existing record is written only while
  // it is still as it was read (else changed_on_disk), unless `overwrite`.
  WriteResult Save(bool overwrite = false);
  // With `wait` the record's lock is waited for as the configuration says.
  WriteResult ToggleDeleted(bool wait = false);

  // ---- Holding the record while it is edited -------------------------------
  // An existing record is locked when its editing starts, so that no other
  // writer changes it under the form. Hold tries once, or waits as the
  // configuration does with `wait`; the hold ends with the next write, a
  // move to another record, or the form.
  bool edit_needs_hold() const { return !held_ && !hold_declined_ && !is_new() && !read_only(); }
  WriteResult Hold(bool wait);
  // The user edits without the lock: Save then checks the record on disk.
  void DeclineHold() { hold_declined_ = true; }
  bool held() const { return held_; }

 private:
  Step Move(bool forward);
  void Load();
  void Release();
  RecordChange BuildRecord() const;
  // The stored bytes of a binary field's value (checked by Check).
  static QByteArray BinaryStored(const CFieldInfo& field);

  CWorkAreaList& list_;
  CFieldList& fields_;
  int mode_;
  bool from_browse_;
  int first_field_ = 0;
  bool changed_ = false;
  bool deleted_ = false;
  QString load_error_;
  std::vector<QByteArray> loaded_memos_;  // memo texts as read, by field
  QByteArray loaded_record_;              // the record as read; empty for a new one
  bool held_ = false;
  bool hold_declined_ = false;
  std::map<int, QString> invalid_;        // fields whose editor holds no value, and why
};

}  // namespace zephol::app
