#include "app/data/field_text.h"

#include "engine/core/hooks.h"

namespace zephol::app {
namespace {

bool IsDigits(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsBlankDate(const QByteArray& display) {
  for (char c : display) {
    if (c != ' ' && c != '/') return false;
  }
  return true;
}

QByteArray DateToDisplay(QByteArray stored) {
  stored = stored.leftJustified(8, ' ', true);
  return stored.mid(4, 2) + '/' + stored.mid(6, 2) + '/' + stored.mid(0, 4);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

int WindowedYear(int two_digit_year, int current_year) {
  const int first = current_year - 50;
  return first + (((two_digit_year - first) % 100) + 100) % 100;
}

bool ParseDisplayDate(const QByteArray& text, QByteArray* stored) {
  const QByteArray display = text.leftJustified(kDateDisplayWidth, ' ', true);
  if (IsBlankDate(display)) {
    *stored = QByteArray(8, ' ');
    return true;
  }
  const QByteArray mm = display.mid(0, 2), dd = display.mid(3, 2), yy = display.mid(6).trimmed();
  if (display[2] != '/' || display[5] != '/' || !IsDigits(mm) || !IsDigits(dd) || !IsDigits(yy)) return false;
  int year = yy.toInt();
  if (yy.size() == 2) year = WindowedYear(year, engine::dbHooks().local_time().year);
  else if (yy.size() != 4) return false;
  const int month = mm.toInt(), day = dd.toInt();
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  *stored = QByteArray::number(year).rightJustified(4, '0') + mm + dd;
  return true;
}

QByteArray FieldToText(int width, bool to_stored, char type, const QByteArray& text,
                       const QByteArray* stored) {
  if (type == 'D') {
    if (!to_stored) return DateToDisplay(width >= 0 ? text.left(width) : text);
    const QByteArray display = text.leftJustified(kDateDisplayWidth, ' ', true);
    if (stored && stored->size() == 8 && DateToDisplay(*stored) == display) return *stored;
    QByteArray out;
    // A date that is not one was refused while it was typed; blanks here.
    return ParseDisplayDate(display, &out) ? out : QByteArray(8, ' ');
  }
  const QByteArray part = width >= 0 ? text.left(width) : text;
  return type == 'M' ? (to_stored ? QByteArray() : QByteArray("memo")) : part;
}

QByteArray StoredValue(const CFieldInfo& field) {
  return FieldToText(field.width_value(), true, field.type(), field.value, &field.stored);
}

QByteArray BlankValue(char type, int width, int decimals) {
  switch (type) {
    case 'D': return kBlankDateDisplay;
    case 'L': return "F";
    case 'M': return "memo";
    case 'N': {
      if (width <= 0) return {};
      QByteArray zero = QByteArray(width, ' ') + '0';
      if (decimals > 0) zero += '.' + QByteArray(decimals, '0');
      return zero.right(width);
    }
    default: return QByteArray(width > 0 ? width : 0, ' ');
  }
}

}  // namespace zephol::app
