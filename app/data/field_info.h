// One field of the current table as text, and the field-list operations.
//
// A field list holds one CFieldInfo per field of the table, in descriptor
// order. Every member is bytes as the table holds them (Windows-1252 text);
// the screen decodes them only to draw them.
#pragma once

#include <QByteArray>

#include <vector>

namespace zephol::app {

struct CFieldInfo {
  QByteArray name;           // field name
  QByteArray type_word;      // "Character", "Numeric", "Date", "Logical" or "Memo"; its first letter is the type
  QByteArray width;          // width in decimal text
  QByteArray decimals;       // decimals in decimal text
  QByteArray value;          // display text of the field in the current record
  QByteArray memo;           // memo text (memo fields only)
  QByteArray previous_memo;  // the memo text this slot held before its last change
  QByteArray stored;         // the field's bytes as read from the record (empty for a new record)
  char binary = 0;           // I + B O Y T @ stored in binary and edited as such (binary_field.h); else 0
  bool dbase7 = false;       // the table is dBASE 7 (the binary forms differ)
  bool autoinc = false;      // filled by the table on append, never typed
  int null_bit = -1;         // its bit in the record's _NullFlags when it is nullable
  char varying = 0;          // V (text in the table's code page) or Q (typed in hexadecimal); else 0
  int length_bit = -1;       // V, Q: its bit in _NullFlags saying the value is shorter than the field
  bool null = false;         // the value is NULL (its bit set; `value` then the blank)
  bool null_flags = false;   // the _NullFlags field itself: shown, never typed

  char type() const { return type_word.isEmpty() ? 'C' : type_word.at(0); }
  // The type whose editor the field gets: the binary or varying type, or type().
  char edit_type() const { return binary ? binary : varying ? varying : type(); }
  int width_value() const { return width.toInt(); }
  int decimals_value() const { return decimals.toInt(); }
};

using CFieldList = std::vector<CFieldInfo>;

// Element i gets a new value and memo; its old memo becomes the previous memo.
void SetFieldValue(CFieldList& fields, int i, const QByteArray& value, const QByteArray& memo);
// Element i gets a new memo; its old memo becomes the previous memo.
void SetFieldMemo(CFieldList& fields, int i, const QByteArray& memo);
// Exact, case-sensitive comparison of names.
bool IsFieldNameUnique(const CFieldList& fields, const QByteArray& name);
int FindField(const CFieldList& fields, const QByteArray& name);

}  // namespace zephol::app
