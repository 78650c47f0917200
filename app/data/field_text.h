// Converting a field between its stored form and the text the dialogs show.
//
//   type  stored       display
//   D     CCYYMMDD     MM/DD/CCYY ("  /  /    " for a blank date)
//   M     block number "memo"
//   C N L the same text both ways
//
// Four-digit years on screen: two digits cannot tell 1905 from 2005. A date
// going back to its stored form keeps its bytes exactly when the user left
// it as shown; a year typed with two digits gets the century that puts it
// within 50 years before and 49 after the current year.
#pragma once

#include <QByteArray>

#include "app/data/field_info.h"

namespace zephol::app {

// Characters a date takes on screen.
inline constexpr int kDateDisplayWidth = 10;
inline constexpr char kBlankDateDisplay[] = "  /  /    ";

// Converts the first `width` bytes of `text` (a date's whole display text
// going to its stored form). `stored` is the field as read from the record
// (may be null or empty for a new record); it only matters for a date going
// to its stored form.
QByteArray FieldToText(int width, bool to_stored, char type, const QByteArray& text,
                       const QByteArray* stored = nullptr);

// The stored form of a field-list element's value.
QByteArray StoredValue(const CFieldInfo& field);

// The display value of a field in a record that does not exist yet.
QByteArray BlankValue(char type, int width, int decimals);

// The full year for a two-digit year typed in `current_year`.
int WindowedYear(int two_digit_year, int current_year);

// Reads a date as shown (MM/DD/YYYY, or MM/DD/YY with the year windowed).
// True for a real date (CCYYMMDD in `stored`) or an all-blank one (eight
// blanks); false for anything else, 02/30/2024 or a half-typed date.
bool ParseDisplayDate(const QByteArray& display, QByteArray* stored);

}  // namespace zephol::app
