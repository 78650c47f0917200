#include "app/dialogs/field_edit_state.h"

#include <algorithm>

#include "app/data/binary_field.h"
#include "app/data/field_text.h"

namespace zephol::app {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

FieldEditState::FieldEditState(char type, int width, int decimals, const QByteArray& text)
    : type_(type), width_(std::max(0, width)), decimals_(type == 'N' ? std::max(0, decimals) : 0) {
  if (type_ == 'N') text_ = text.trimmed().left(width_);
  else if (binary() || type_ == 'Q') text_ = text.trimmed().left(cells());
  else if (type_ == 'V') text_ = text.left(cells());
  else text_ = (type_ == 'M' ? QByteArray("memo") : text).leftJustified(cells(), ' ', true);
}

int FieldEditState::cells() const {
  switch (type_) {
    case 'C':
    case 'N': return width_;
    case 'D': return kDateDisplayWidth;
    case 'L': return 1;
    case 'V': return width_;
    case 'Q': return 2 * width_;  // two hexadecimal digits a byte
    default: return binary() ? BinaryCells(type_) : 4;
  }
}

// A binary field's type; the dialect only decides how its value is stored.
bool FieldEditState::binary() const { return IsEditedBinary(type_, false) || IsEditedBinary(type_, true); }

int FieldEditState::LastCell() const {
  switch (type_) {
    case 'C': return cells();
    case 'N': return static_cast<int>(text_.size());
    case 'D': return kDateDisplayWidth - 1;
    default: return as_typed() ? static_cast<int>(text_.size()) : 0;
  }
}

int FieldEditState::SelectionLimit() const { return type_ == 'D' ? kDateDisplayWidth : LastCell(); }

int FieldEditState::IntegerCells() const { return decimals_ > 0 ? width_ - decimals_ - 1 : width_; }

void FieldEditState::MoveTo(int caret, bool select) {
  caret_ = caret;
  if (!select) anchor_ = caret_;
}

void FieldEditState::StepRight() {
  int next = caret_ + 1;
  if (IsSlash(next)) ++next;
  caret_ = std::min(next, LastCell());
}

void FieldEditState::Left(bool select) {
  if (type_ == 'M') return;
  if (has_selection() && !select) {
    MoveTo(selection_start(), false);
    return;
  }
  if (caret_ == 0) return;
  int next = std::min(caret_, LastCell() + 1) - 1;
  if (IsSlash(next)) --next;
  MoveTo(std::max(0, next), select);
}

void FieldEditState::Right(bool select) {
  if (type_ == 'M') return;
  if (has_selection() && !select) {
    MoveTo(std::min(selection_end(), LastCell()), false);
    return;
  }
  const int before = anchor_;
  StepRight();
  if (select) anchor_ = before;
  else anchor_ = caret_;
}

void FieldEditState::Home(bool select) {
  if (type_ == 'M' || type_ == 'L') return;
  MoveTo(0, select);
}

void FieldEditState::End(bool select) {
  if (type_ == 'M' || type_ == 'L') return;
  int end = LastCell();
  // The end of a text is after its last character that is not a blank.
  if (type_ == 'C') {
    int last = static_cast<int>(text_.size());
    while (last > 0 && text_[last - 1] == ' ') --last;
    end = std::min(last, LastCell());
  }
  MoveTo(select && type_ == 'D' ? SelectionLimit() : end, select);
}

void FieldEditState::SelectAll() {
  if (type_ == 'M' || type_ == 'L') return;
  anchor_ = 0;
  caret_ = SelectionLimit();
}

void FieldEditState::Select(int anchor, int caret) {
  if (type_ == 'M' || type_ == 'L') return;
  anchor_ = std::clamp(anchor, 0, SelectionLimit());
  caret_ = std::clamp(caret, 0, SelectionLimit());
  if (!has_selection()) Click(caret_);
}

void FieldEditState::Click(int cell) {
  if (type_ == 'M' || type_ == 'L') return;
  caret_ = std::clamp(cell, 0, LastCell());
  if (IsSlash(caret_)) caret_ = std::min(caret_ + 1, LastCell());
  anchor_ = caret_;
}

void FieldEditState::RemoveAt(int cell) {
  if (cell < 0 || cell >= static_cast<int>(text_.size())) return;
  if (type_ == 'D') {
    if (!IsSlash(cell)) text_[cell] = ' ';
  } else {
    text_.remove(cell, 1);
    // A text keeps its width; a number (or a binary value) is what was typed.
    if (type_ == 'C') text_.append(' ');
  }
  modified_ = true;
}

void FieldEditState::RemoveSelection() {
  const int start = selection_start();
  const int end = std::min(selection_end(), static_cast<int>(text_.size()));
  if (type_ == 'D') {
    for (int i = start; i < end; ++i) RemoveAt(i);
  } else if (end > start) {
    text_.remove(start, end - start);
    if (type_ == 'C') text_.append(QByteArray(end - start, ' '));
    modified_ = true;
  }
  caret_ = anchor_ = std::min(start, LastCell());
  if (IsSlash(caret_)) anchor_ = ++caret_;
}

void FieldEditState::PutAtCaret(char c, bool insert) {
  if (caret_ >= static_cast<int>(text_.size())) return;
  if (insert && type_ != 'D') {
    // The field keeps its width: its last character goes.
    text_.chop(1);
    text_.insert(caret_, c);
  } else {
    text_[caret_] = c;
  }
  modified_ = true;
}

QString FieldEditState::NumberProblem(const QByteArray& t) const {
  const qsizetype sign = t.startsWith('-') ? 1 : 0;
  qsizetype point = -1;
  for (qsizetype i = sign; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '-') return QStringLiteral("A minus sign goes only at the start of a number");
    if (c == '.') {
      if (decimals_ == 0) return QStringLiteral("This number has no decimals");
      if (point >= 0) return QStringLiteral("A number has one decimal point");
      point = i;
    } else if (!IsDigit(c)) {
      return QStringLiteral("Only digits, a minus sign and a decimal point go into a number, not \"%1\"")
          .arg(QString::fromLatin1(&c, 1));
    }
  }
  const qsizetype whole = (point < 0 ? t.size() : point);  // the sign included
  const qsizetype fraction = point < 0 ? 0 : t.size() - point - 1;
  if (whole > IntegerCells()) {
    return decimals_ > 0
               ? QStringLiteral("This number holds %1 characters before the point (%2 digits, %3 decimals)")
                     .arg(IntegerCells()).arg(width_).arg(decimals_)
               : QStringLiteral("This number holds at most %1 characters").arg(width_);
  }
  if (fraction > decimals_) return QStringLiteral("This number holds %1 decimals").arg(decimals_);
  return {};
}

FieldEditState::Typed FieldEditState::TypeNumber(char c, bool insert) {
  // "." with a point already there (and not selected) steps to the decimals.
  const qsizetype point = text_.indexOf('.');
  if (c == '.' && point >= 0 && !(has_selection() && selection_start() <= point && point < selection_end())) {
    MoveTo(static_cast<int>(point) + 1, false);
    return Typed::changed;
  }
  int caret = caret_;
  const QByteArray candidate = Typing(c, insert, &caret);
  refusal_ = NumberProblem(candidate);
  if (!refusal_.isEmpty()) return Typed::refused;
  text_ = candidate;
  modified_ = true;
  MoveTo(caret, false);
  return Typed::changed;
}

QByteArray FieldEditState::Typing(char c, bool insert, int* caret) const {
  QByteArray candidate = text_;
  *caret = caret_ + 1;
  if (has_selection()) {
    candidate.replace(selection_start(), selection_end() - selection_start(), QByteArray(1, c));
    *caret = selection_start() + 1;
  } else if (!insert && caret_ < candidate.size()) {
    candidate[caret_] = c;
  } else {
    candidate.insert(caret_, c);
  }
  return candidate;
}

FieldEditState::Typed FieldEditState::TypeBinary(char c, bool insert) {
  if (!BinaryAccepts(type_, c)) {
    refusal_ = QStringLiteral("\"%1\" cannot go into this field").arg(QString::fromLatin1(&c, 1));
    return Typed::refused;
  }
  int caret = caret_;
  const QByteArray candidate = Typing(c, insert, &caret);
  if (candidate.size() > cells()) {
    refusal_ = QStringLiteral("This field holds at most %1 characters").arg(cells());
    return Typed::refused;
  }
  text_ = candidate;
  modified_ = true;
  MoveTo(caret, false);
  return Typed::changed;
}

FieldEditState::Typed FieldEditState::Char(char c, bool insert) {
  refusal_.clear();
  switch (type_) {
    case 'C':
      if (has_selection()) {
        RemoveSelection();
        insert = true;
      }
      PutAtCaret(c, insert);
      MoveTo(std::min(caret_ + 1, LastCell()), false);
      return Typed::changed;
    case 'N': return TypeNumber(c, insert);
    case 'D': {
      if (!IsDigit(c)) return Typed::ignored;
      if (has_selection()) RemoveSelection();
      const bool last = caret_ == LastCell();
      PutAtCaret(c, false);
      if (last) return Typed::date_complete;
      StepRight();
      anchor_ = caret_;
      return Typed::changed;
    }
    case 'L': {
      if (c == '\0' || !QByteArray("TtFfNnYy").contains(c)) return Typed::ignored;
      text_ = QByteArray(1, static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c));
      modified_ = true;
      return Typed::changed;
    }
    default: return as_typed() ? TypeBinary(c, insert) : Typed::ignored;
  }
}

void FieldEditState::Delete() {
  if (type_ == 'M' || type_ == 'L') return;
  if (has_selection()) RemoveSelection();
  else RemoveAt(caret_);
}

void FieldEditState::Backspace() {
  if (type_ == 'M' || type_ == 'L') return;
  if (has_selection()) {
    RemoveSelection();
    return;
  }
  if (caret_ == 0) return;
  Left();
  RemoveAt(caret_);
}

FieldEditState::Typed FieldEditState::Space(bool insert) {
  refusal_.clear();
  if (type_ == 'N') {
    // A blank is no part of a number; Delete and Backspace take characters out.
    refusal_ = QStringLiteral("Only digits, a minus sign and a decimal point go into a number, not a blank");
    return Typed::refused;
  }
  // A date-time has a blank between its date and its time.
  if (as_typed()) return TypeBinary(' ', insert);
  if (type_ != 'C') return Typed::ignored;
  if (has_selection()) {
    RemoveSelection();
    insert = true;
  }
  PutAtCaret(' ', insert);
  MoveTo(std::min(caret_ + 1, LastCell()), false);
  return Typed::changed;
}

QByteArray FieldEditState::Selected() const {
  if (!has_selection()) return {};
  return text_.mid(selection_start(), selection_end() - selection_start());
}

bool FieldEditState::Cut() {
  if (!has_selection() || type_ == 'M' || type_ == 'L') return false;
  RemoveSelection();
  return true;
}

FieldEditState::Typed FieldEditState::Paste(const QByteArray& text, bool insert) {
  refusal_.clear();
  if (type_ == 'M' || text.isEmpty()) return Typed::ignored;
  const FieldEditState before = *this;
  const QByteArray pasted = type_ == 'N' || binary() || type_ == 'Q' ? text.trimmed() : text;
  Typed result = Typed::ignored;
  for (const char c : pasted) {
    if (static_cast<unsigned char>(c) < 0x20) {
      refusal_ = QStringLiteral("A line break or control character cannot go into a field");
      result = Typed::refused;
      break;
    }
    result = c == ' ' ? Space(insert) : Char(c, insert);
    if (result == Typed::refused) break;
  }
  if (result == Typed::refused) {
    const QString why = refusal_;
    *this = before;
    refusal_ = why;
  }
  return result;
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
  if (binary()) {
    // Checked by the encoder of the type, and shown as it will read back.
    const bool dbase7 = !IsEditedBinary(type_, false);
    QByteArray bytes;
    if (!BinaryToStored(type_, dbase7, text_, &bytes, message)) return Check::bad_value;
    *value = text_.trimmed().isEmpty() ? QByteArray() : BinaryFromStored(type_, dbase7, bytes);
    return Check::ok;
  }
  if (type_ == 'Q' && text_.trimmed().size() % 2 != 0) {
    *message = QStringLiteral("A varbinary value takes two hexadecimal digits a byte");
    return Check::bad_value;
  }
  if (type_ != 'N') {
    *value = type_ == 'M' ? QByteArray("memo") : text_;
    return Check::ok;
  }
  // A number: the text typed, written exactly (never rounded or cut), with
  // exactly the field's decimals and right-aligned in its width.
  const QByteArray t = text_.trimmed();
  QString problem = NumberProblem(t);
  if (problem.isEmpty() && !t.isEmpty() && !std::any_of(t.begin(), t.end(), IsDigit)) problem = QStringLiteral("no digits");
  if (!problem.isEmpty()) {
    *message = QStringLiteral("Invalid Number: ") + problem;
    return Check::bad_number;
  }
  const bool negative = t.startsWith('-');
  const qsizetype point = t.indexOf('.');
  QByteArray whole = t.mid(negative ? 1 : 0, point < 0 ? -1 : point - (negative ? 1 : 0));
  QByteArray fraction = point < 0 ? QByteArray() : t.mid(point + 1);
  while (whole.size() > 1 && whole.startsWith('0')) whole.remove(0, 1);
  if (whole.isEmpty()) whole = "0";
  const bool zero = whole == "0" && fraction.count('0') == fraction.size();
  QByteArray out = (negative && !zero ? "-" : "") + whole;
  if (decimals_ > 0) out += '.' + fraction.leftJustified(decimals_, '0', true);
  if (out.size() > width_) {
    *message = QStringLiteral("Number Does Not Fit The Field (%1 digits, %2 decimals)").arg(width_).arg(decimals_);
    return Check::bad_number;
  }
  *value = out.rightJustified(width_, ' ');
  return Check::ok;
}

}  // namespace zephol::app
