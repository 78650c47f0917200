// Converting a field between its stored form and the text the dialogs show.
//
//   type  stored       display
//   D     CCYYMMDD     MM/DD/YY ("  /  /  " for a blank date)
//   M     block number "memo"
//   C N L the same text both ways
//
// A date going back to its stored form keeps the century it was read with
// when the user left it as shown; a date the user typed gets the century
// that puts its year within 50 years before and 49 after the current year.
#pragma once

#include <QByteArray>

#include "app/data/field_info.h"

namespace zephol::app {

// Converts the first `width` bytes of `text`. `stored` is the field as read
// from the record (may be null or empty for a new record); it only matters
// for a date going to its stored form.
QByteArray FieldToText(int width, bool to_stored, char type, const QByteArray& text,
                       const QByteArray* stored = nullptr);

// The stored form of a field-list element's value.
QByteArray StoredValue(const CFieldInfo& field);

// The display value of a field in a record that does not exist yet.
QByteArray BlankValue(char type, int width, int decimals);

// The full year for a two-digit year typed in `current_year`.
int WindowedYear(int two_digit_year, int current_year);

}  // namespace zephol::app
