#include "app/dialogs/add_ed_state.h"

#include <algorithm>

#include "app/data/binary_field.h"
#include "app/data/field_text.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "engine/core/memo.h"
#include "engine/core/table.h"

namespace zephol::app {
namespace {

// An FPT text is shorter than this (its length field is read as 16 bits by
// other programs).
constexpr qsizetype kFptMemoLimit = 65535;

}  // namespace

AddEdState::AddEdState(CWorkAreaList& list, CFieldList& fields, int mode, bool from_browse)
    : list_(list), fields_(fields), mode_(mode), from_browse_(from_browse) {}

const TableCodepage& AddEdState::codepage() const { return list_.codepage; }

AddEdState::~AddEdState() { Release(); }

void AddEdState::Release() {
  if (held_) ReleaseRecord(list_);
  held_ = false;
}

WriteResult AddEdState::Hold(bool wait) {
  if (held_ || is_new()) return {};
  WriteResult result = HoldRecord(list_, list_.current_record, wait);
  held_ = result.ok();
  return result;
}

long AddEdState::current_record() const { return list_.current_record; }
long AddEdState::record_count() const { return list_.record_count; }
bool AddEdState::read_only() const { return !list_.read_only.isEmpty(); }

bool AddEdState::Start() {
  if (!list_.HasCurrent() || fields_.empty()) return false;
  if (mode_ == kAppend) {
    list_.current_record = list_.record_count + 1;
  } else if (!from_browse_) {
    const long first = FirstRecord(list_);
    list_.current_record = static_cast<int32_t>(first > 0 ? first : 1);
    list_.index_position = first > 0 ? 1 : 0;
  }
  first_field_ = 0;
  Load();
  return true;
}

void AddEdState::Load() {
  Release();
  hold_declined_ = false;
  changed_ = false;
  invalid_.clear();
  load_error_ = LoadCurrentRecord(list_, fields_);
  loaded_record_.clear();
  if (!is_new() && load_error_.isEmpty()) load_error_ = ReadRecordBytes(list_, list_.current_record, &loaded_record_);
  loaded_memos_.clear();
  for (const CFieldInfo& f : fields_) loaded_memos_.push_back(f.memo);
  deleted_ = !is_new() && load_error_.isEmpty() && IsCurrentDeleted(list_);
}

int AddEdState::page_field_count() const {
  const int n = static_cast<int>(fields_.size());
  return std::clamp(n - first_field_, 0, kFieldsPerPage);
}

bool AddEdState::more_pages() const { return page_field_count() == kFieldsPerPage; }

void AddEdState::PageDown() {
  if (more_pages()) first_field_ += kFieldsPerPage;
}

void AddEdState::PageUp() {
  if (!first_page()) first_field_ = std::max(0, first_field_ - kFieldsPerPage);
}

void AddEdState::SetValue(int field, const QByteArray& value) {
  if (field < 0 || field >= static_cast<int>(fields_.size())) return;
  SetFieldValue(fields_, field, value, fields_[static_cast<size_t>(field)].memo);
  fields_[static_cast<size_t>(field)].null = false;  // a value typed is no NULL
  invalid_.erase(field);
}

void AddEdState::SetMemo(int field, const QByteArray& memo) {
  if (field < 0 || field >= static_cast<int>(fields_.size())) return;
  SetFieldMemo(fields_, field, memo);
  changed_ = true;
}

void AddEdState::SetInvalid(int field, const QString& message) {
  if (field < 0 || field >= static_cast<int>(fields_.size())) return;
  invalid_[field] = message;
  changed_ = true;
}

bool AddEdState::SetNull(int field, bool null) {
  if (field < 0 || field >= static_cast<int>(fields_.size())) return false;
  CFieldInfo& f = fields_[static_cast<size_t>(field)];
  if (f.null_bit < 0 || f.autoinc) return false;
  SetFieldValue(fields_, field, NullFieldBlank(f), f.memo);
  f.null = null;
  invalid_.erase(field);
  changed_ = true;
  return true;
}

Step AddEdState::Move(bool forward) {
  const Step step = StepRecord(list_, forward);
  if (step == Step::moved) {
    first_field_ = 0;
    Load();
  }
  return step;
}

void AddEdState::Reload() {
  first_field_ = 0;
  Load();
}

QString AddEdState::Check() const {
  if (!invalid_.empty()) {
    const auto& [field, message] = *invalid_.begin();
    return message + QStringLiteral(": ") + QString::fromLatin1(fields_[static_cast<size_t>(field)].name);
  }
  const engine::DBDDATA* data = list_.data_table();
  for (size_t i = 0; i < fields_.size(); ++i) {
    const CFieldInfo& f = fields_[i];
    QByteArray bytes;
    QString message;
    if (f.binary && !f.autoinc && !f.null && !BinaryToStored(f.binary, f.dbase7, f.value, &bytes, &message))
      return message + QStringLiteral(": ") + QString::fromLatin1(f.name);
    if (f.varying && !f.null && !VaryingBytes(f, &bytes, &message))
      return message + QStringLiteral(": ") + QString::fromLatin1(f.name);
    if (f.type() != 'M' || i >= loaded_memos_.size() || f.memo == loaded_memos_[i]) continue;
    if (!data || data->memo.file.handle < 0) return QStringLiteral("Memo File Not Found");
    if (data->family == engine::Config::foxpro && f.memo.size() >= kFptMemoLimit) {
      return QStringLiteral("Memo Too Large: at most %1 characters").arg(kFptMemoLimit - 1);
    }
    if (data->family == engine::Config::clipper && f.memo.contains('\x1a')) {
      return QStringLiteral("Memo Cannot Hold The End Mark (Ctrl+Z)");
    }
  }
  return {};
}

QByteArray AddEdState::BinaryStored(const CFieldInfo& field) {
  // The table fills an autoincrement field; a value left as read keeps its
  // bytes exactly.
  if (field.autoinc || (!field.stored.isEmpty() &&
                        BinaryFromStored(field.binary, field.dbase7, field.stored) == field.value))
    return field.stored;
  QByteArray bytes;
  QString message;
  return BinaryToStored(field.binary, field.dbase7, field.value, &bytes, &message) ? bytes : field.stored;
}

RecordChange AddEdState::BuildRecord() const {
  RecordChange change;
  // Saving recalls a deleted record.
  change.record = QByteArray(1, ' ');
  const TableLayout& layout = list_.layout;
  for (size_t i = 0; i < layout.fields.size() && i < fields_.size(); ++i) {
    const FieldLayout& f = layout.fields[i];
    const CFieldInfo& field = fields_[i];
    // Binary and varbinary fields and binary memo block numbers are blank as zeros (block
    // 0: no memo), the others as spaces.
    const engine::DBDDATA* data = list_.data_table();
    const char blank = field.binary || field.varying == 'Q' || (data && static_cast<int>(i) < data->field_count &&
                                        engine::dbMbinary_pointer(&data->fields[i]))
                           ? '\0'
                           : ' ';
    QByteArray stored;
    if (field.null_flags) {
      stored = NullFlagsStored(field.stored, f.length, fields_);
    } else if (field.null) {
      // A NULL value's bytes are its type's blank.
      stored = QByteArray(f.length, blank);
    } else if (field.binary) {
      stored = BinaryStored(field);
    } else if (field.varying) {
      stored = VaryingStored(field);
    } else if (f.type == 'M') {
      // The block number as stored; the engine writes a changed text.
      stored = field.stored;
      if (i < loaded_memos_.size() && field.memo != loaded_memos_[i]) {
        change.memos.emplace_back(static_cast<int>(i), field.memo);
      }
    } else {
      stored = FieldToText(f.length, true, f.type, field.value, &field.stored);
    }
    change.record += stored.leftJustified(f.length, blank, true);
  }
  return change;
}

WriteResult AddEdState::Save(bool overwrite) {
  if (!changed_) return {};
  const QString problem = Check();
  if (!problem.isEmpty()) return {WriteStatus::refused, problem};
  RecordChange change = BuildRecord();
  if (!overwrite) change.expected = loaded_record_;
  WriteResult result;
  if (is_new()) {
    long recno = 0;
    result = AppendRecord(list_, change, &recno);
    if (result.ok()) list_.current_record = static_cast<int32_t>(recno);
  } else {
    result = WriteRecord(list_, list_.current_record, change);
  }
  held_ = false;  // every write gives the table's locks back
  if (result.ok()) Load();  // what is on disk now, with its new block numbers
  return result;
}

WriteResult AddEdState::ToggleDeleted(bool wait) {
  if (is_new()) return {};
  WriteResult result = ToggleDeletionMark(list_, list_.current_record, wait);
  held_ = false;
  if (result.ok()) {
    QString error;
    deleted_ = IsCurrentDeleted(list_, &error);
    // The form's own change of the mark is no change by another user.
    if (!loaded_record_.isEmpty()) loaded_record_[0] = deleted_ ? '*' : ' ';
  }
  return result;
}

}  // namespace zephol::app
