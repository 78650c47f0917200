#include "app/dialogs/brow_cell_edit.h"

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/add_ed_state.h"
#include "app/dialogs/field_edit_state.h"

namespace zephol::app {

BrowseCellEdit::BrowseCellEdit(CWorkAreaList& list, CFieldList& fields) : list_(list), fields_(fields) {}

BrowseCellEdit::~BrowseCellEdit() = default;

WriteResult BrowseCellEdit::Begin(long recno, int field) {
  Cancel();
  if (!list_.read_only.isEmpty()) return {WriteStatus::read_only, list_.read_only};
  if (field < 0 || static_cast<size_t>(field) >= list_.layout.fields.size() || recno < 1 ||
      recno > list_.record_count)
    return {WriteStatus::refused, QStringLiteral("Record Not Found")};
  // A memo is edited in its own editor, from the form.
  if (list_.layout.fields[static_cast<size_t>(field)].type == 'M')
    return {WriteStatus::refused, QStringLiteral("Double Click - Edit")};
  list_.current_record = static_cast<int32_t>(recno);
  auto state = std::make_unique<AddEdState>(list_, fields_, AddEdState::kEdit, true);
  if (!state->Start()) return {WriteStatus::failed, QStringLiteral("No Database Is Open")};
  if (!state->load_error().isEmpty()) return {WriteStatus::failed, state->load_error()};
  if (static_cast<size_t>(field) >= state->fields().size())
    return {WriteStatus::refused, QStringLiteral("Record Not Found")};
  if (state->fields()[static_cast<size_t>(field)].autoinc)
    return {WriteStatus::refused, QStringLiteral("Autoincrement Field: The Table Fills It")};
  // Its bits follow the fields' values (Ctrl+0 in the form makes one NULL).
  if (state->fields()[static_cast<size_t>(field)].null_flags)
    return {WriteStatus::refused, QStringLiteral("NULL Flags: Set By The Fields' Values")};
  // Saving as the form does would recall a deleted record.
  if (state->deleted()) return {WriteStatus::refused, QStringLiteral("Record Is Deleted: Recall It To Edit It")};
  const WriteResult held = state->Hold(false);
  if (!held.ok()) return held;
  const QString error = ReadRecordBytes(list_, recno, &before_);
  if (!error.isEmpty()) return {WriteStatus::failed, error};
  editing_ = std::move(state);
  field_ = field;
  return {};
}

QByteArray BrowseCellEdit::text() const {
  return editing_ ? editing_->fields()[static_cast<size_t>(field_)].value : QByteArray();
}

WriteResult BrowseCellEdit::Save(const QByteArray& text) {
  if (!editing_) return {};
  const CFieldInfo& f = editing_->fields()[static_cast<size_t>(field_)];
  // The text replaces the value as if typed into the field's editor: a
  // character the field refuses refuses all of it.
  FieldEditState edit(f.edit_type(), f.width_value(), f.decimals_value(), f.value);
  edit.SelectAll();
  if (edit.Paste(text, false) == FieldEditState::Typed::refused) return {WriteStatus::refused, edit.refusal()};
  QByteArray value;
  QString message;
  if (edit.Finish(&value, &message) != FieldEditState::Check::ok) return {WriteStatus::refused, message};
  if (value == f.value) {
    Cancel();  // nothing changed: nothing is written
    return {};
  }
  editing_->SetValue(field_, value);
  editing_->MarkChanged();
  const long recno = editing_->current_record();
  const WriteResult result = editing_->Save(false);
  if (!result.ok()) return result;
  QByteArray after;
  if (ReadRecordBytes(list_, recno, &after).isEmpty()) {
    undo_recno_ = recno;
    undo_before_ = before_;
    undo_after_ = after;
  }
  editing_.reset();
  return result;
}

void BrowseCellEdit::Cancel() { editing_.reset(); }

WriteResult BrowseCellEdit::Undo() {
  if (!can_undo()) return {};
  Cancel();
  RecordChange change;
  change.record = undo_before_;
  change.expected = undo_after_;  // another writer's change since is kept
  const WriteResult result = WriteRecord(list_, undo_recno_, change);
  if (result.ok()) undo_recno_ = 0;
  return result;
}

}  // namespace zephol::app
