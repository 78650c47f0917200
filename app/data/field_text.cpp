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
  return stored.mid(4, 2) + '/' + stored.mid(6, 2) + '/' + stored.mid(2, 2);
}

QByteArray DateToStored(QByteArray display, const QByteArray* stored) {
  display = display.leftJustified(8, ' ', true);
  if (stored && stored->size() == 8 && DateToDisplay(*stored) == display) return *stored;
  if (IsBlankDate(display)) return QByteArray(8, ' ');
  const QByteArray yy = display.mid(6, 2);
  QByteArray century = "19";
  if (IsDigits(yy)) {
    const int year = WindowedYear(yy.toInt(), engine::dbHooks().local_time().year);
    century = QByteArray::number(year / 100).rightJustified(2, '0', true);
  }
  return century + yy + display.mid(0, 2) + display.mid(3, 2);
}

}  // namespace

int WindowedYear(int two_digit_year, int current_year) {
  const int first = current_year - 50;
  return first + (((two_digit_year - first) % 100) + 100) % 100;
}

QByteArray FieldToText(int width, bool to_stored, char type, const QByteArray& text,
                       const QByteArray* stored) {
  const QByteArray part = width >= 0 ? text.left(width) : text;
  switch (type) {
    case 'D': return to_stored ? DateToStored(part, stored) : DateToDisplay(part);
    case 'M': return to_stored ? QByteArray() : QByteArray("memo");
    default: return part;
  }
}

QByteArray StoredValue(const CFieldInfo& field) {
  return FieldToText(field.width_value(), true, field.type(), field.value, &field.stored);
}

QByteArray BlankValue(char type, int width, int decimals) {
  switch (type) {
    case 'D': return "  /  /  ";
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
