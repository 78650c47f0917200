#include "app/data/field_info.h"

namespace zephol::app {

void SetFieldValue(CFieldList& fields, int i, const QByteArray& value, const QByteArray& memo) {
  if (i < 0 || i >= static_cast<int>(fields.size())) return;
  CFieldInfo& field = fields[static_cast<size_t>(i)];
  field.previous_memo = field.memo;
  field.value = value;
  field.memo = memo;
}

void SetFieldMemo(CFieldList& fields, int i, const QByteArray& memo) {
  if (i < 0 || i >= static_cast<int>(fields.size())) return;
  CFieldInfo& field = fields[static_cast<size_t>(i)];
  field.previous_memo = field.memo;
  field.memo = memo;
}

bool IsFieldNameUnique(const CFieldList& fields, const QByteArray& name) {
  return FindField(fields, name) < 0;
}

int FindField(const CFieldList& fields, const QByteArray& name) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zephol::app
