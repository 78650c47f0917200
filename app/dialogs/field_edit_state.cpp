#include "app/dialogs/field_edit_state.h"

#include <algorithm>

#include "app/data/field_text.h"

namespace zephol::app {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

FieldEditState::FieldEditState(char type, int width, int decimals, const QByteArray& text)
    : type_(type), width_(std::max(0, width)), decimals_(type == 'N' ? std::max(0, decimals) : 0) {
  int cells = width_;
  if (type_ == 'D') cells = kDateDisplayWidth;
  else if (type_ == 'M') cells = 4;
  else if (type_ == 'L') cells = 1;
  text_ = (type_ == 'M' ? QByteArray("memo") : text).leftJustified(cells, ' ', true);
}

int FieldEditState::LastCell() const {
  switch (type_) {
    case 'C':
    case 'N': return cells();
    case 'D': return kDateDisplayWidth - 1;
    default: return 0;
  }
}

int FieldEditState::Point() const { return type_ == 'N' && decimals_ > 0 ? width_ - decimals_ - 1 : -1; }

void FieldEditState::StepRight() {
  int next = caret_ + 1;
  if (IsSlash(next)) ++next;
  if (next == Point()) ++next;
  caret_ = std::min(next, LastCell());
}

void FieldEditState::Left() {
  if (type_ == 'M' || caret_ == 0) return;
  int next = caret_ - 1;
  if (IsSlash(next) || next == Point()) --next;
  caret_ = std::max(0, next);
}

void FieldEditState::Right() {
  if (type_ == 'M') return;
  StepRight();
}

void FieldEditState::Click(int cell) {
  if (type_ == 'M' || type_ == 'L') return;
  caret_ = std::clamp(cell, 0, LastCell());
  if (IsSlash(caret_) || caret_ == Point()) caret_ = std::min(caret_ + 1, LastCell());
}

void FieldEditState::RemoveAt(int cell) {
  if (cell < 0 || cell >= cells()) return;
  if (type_ == 'D') {
    if (!IsSlash(cell)) text_[cell] = ' ';
  } else if (Point() >= 0 && cell < Point()) {
    // The point and the decimals keep their places: the integer part closes
    // up and takes a blank at its end.
    const int point = Point();
    text_.remove(cell, 1);
    text_.insert(point - 1, ' ');
  } else {
    text_.remove(cell, 1);
    text_.append(' ');
  }
  modified_ = true;
}

void FieldEditState::PutAtCaret(char c, bool insert) {
  if (caret_ >= cells()) return;
  if (insert && type_ != 'D') {
    // The field keeps its width: the last character of the part typed into
    // (the integer part of a number with decimals, else the field) goes.
    const int end = Point() >= 0 && caret_ < Point() ? Point() : cells();
    text_.remove(end - 1, 1);
    text_.insert(caret_, c);
  } else {
    text_[caret_] = c;
  }
  modified_ = true;
}

FieldEditState::Typed FieldEditState::Char(char c, bool insert) {
  switch (type_) {
    case 'C':
      PutAtCaret(c, insert);
      caret_ = std::min(caret_ + 1, LastCell());
      return Typed::changed;
    case 'N':
      if (c == '.') {
        if (Point() < 0) return Typed::ignored;
        caret_ = Point() + 1;
        return Typed::changed;
      }
      // A minus sign is typed like a digit: negative numbers are numbers too.
      if (!IsDigit(c) && c != '-') return Typed::ignored;
      PutAtCaret(c, insert);
      StepRight();
      return Typed::changed;
    case 'D': {
      if (!IsDigit(c)) return Typed::ignored;
      const bool last = caret_ == LastCell();
      PutAtCaret(c, false);
      if (last) return Typed::date_complete;
      StepRight();
      return Typed::changed;
    }
    case 'L': {
      if (c == '\0' || !QByteArray("TtFfNnYy").contains(c)) return Typed::ignored;
      text_ = QByteArray(1, static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c));
      modified_ = true;
      return Typed::changed;
    }
    default: return Typed::ignored;
  }
}

void FieldEditState::Delete() {
  if (type_ == 'M' || type_ == 'L') return;
  RemoveAt(caret_);
}

void FieldEditState::Backspace() {
  if (type_ == 'M' || type_ == 'L' || caret_ == 0) return;
  Left();
  RemoveAt(caret_);
}

void FieldEditState::Space(bool insert) {
  if (type_ != 'C' && type_ != 'N') return;
  PutAtCaret(' ', insert);
  if (type_ == 'N') StepRight();
  else caret_ = std::min(caret_ + 1, LastCell());
}

FieldEditState::Check FieldEditState::Finish(QByteArray* value, QString* message) const {
  if (type_ == 'D') {
    QByteArray stored;
    if (!ParseDisplayDate(text_, &stored)) {
      *message = QStringLiteral("Invalid Date");
      return Check::bad_date;
    }
    *value = text_;
    return Check::ok;
  }
  if (type_ != 'N') {
    *value = type_ == 'M' ? QByteArray("memo") : text_;
    return Check::ok;
  }
  // A number: optional sign, digits, optional point and decimals, read from
  // the first character that is not a blank up to the first that cannot
  // continue it (a number typed over the blanks of "    0.00" is the number
  // typed). Written exactly, without rounding.
  const QByteArray t = text_.trimmed();
  qsizetype i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  QByteArray whole, fraction;
  while (i < t.size() && IsDigit(t[i])) whole += t[i++];
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) fraction += t[i++];
  }
  if (!t.isEmpty() && whole.isEmpty() && fraction.isEmpty()) {
    *message = QStringLiteral("Invalid Number");
    return Check::bad_number;
  }
  while (fraction.size() > decimals_ && fraction.endsWith('0')) fraction.chop(1);
  while (whole.size() > 1 && whole.startsWith('0')) whole.remove(0, 1);
  if (whole.isEmpty()) whole = "0";
  const bool zero = whole == "0" && fraction.count('0') == fraction.size();
  QByteArray out = (negative && !zero ? "-" : "") + whole;
  if (decimals_ > 0) out += '.' + fraction.leftJustified(decimals_, '0', true);
  if (fraction.size() > decimals_ || out.size() > width_) {
    *message = QStringLiteral("Number Does Not Fit The Field (%1 digits, %2 decimals)").arg(width_).arg(decimals_);
    return Check::bad_number;
  }
  *value = out.rightJustified(width_, ' ');
  return Check::ok;
}

}  // namespace zephol::app
