// The editing rules of one field editor of the add/edit form, apart from
// the widget: the text with its fixed shape, the caret cell, and what each
// character and key does for the field's type.
//
//   type  shape of the text                caret
//   C     width characters                 cells 0..width
//   N     width characters, right-aligned, cells 0..width, never on the point
//         the point fixed at width - decimals - 1
//   D     MM/DD/YYYY                       cells 0..9, never on a slash
//   L     one letter                       cell 0
//   M     "memo" (typing is ignored)       cell 0
//
// Leaving the editor checks and normalises the text (Finish); a number that
// does not fit or a date that is not one keeps the text for correction.
#pragma once

#include <QByteArray>
#include <QString>

namespace zephol::app {

class FieldEditState {
 public:
  FieldEditState(char type, int width, int decimals, const QByteArray& text);

  enum class Typed { ignored, changed, date_complete };
  // A character typed (not Backspace or space: their keys are Backspace()
  // and Space()). date_complete: the last cell of a date was filled.
  Typed Char(char c, bool insert);
  void Left();
  void Right();
  void Delete();
  void Backspace();
  void Space(bool insert);
  // A click on character cell `cell`.
  void Click(int cell);

  enum class Check { ok, bad_number, bad_date };
  // The value the field takes when the editor is left: numbers right-aligned
  // with exactly their decimals, dates checked. Anything but ok leaves the
  // value alone; `message` then says what is wrong.
  Check Finish(QByteArray* value, QString* message) const;

  const QByteArray& text() const { return text_; }
  int caret() const { return caret_; }
  bool modified() const { return modified_; }
  char type() const { return type_; }
  // Characters the editor shows.
  int cells() const { return static_cast<int>(text_.size()); }

 private:
  int LastCell() const;
  int Point() const;  // cell of the decimal point, -1 when none
  bool IsSlash(int cell) const { return type_ == 'D' && (cell == 2 || cell == 5); }
  // Removes the character at `cell` keeping the shape (see Delete).
  void RemoveAt(int cell);
  // Puts `c` at the caret: replacing, or inserting with the shape kept.
  void PutAtCaret(char c, bool insert);
  void StepRight();

  char type_;
  int width_;
  int decimals_;
  QByteArray text_;
  int caret_ = 0;
  bool modified_ = false;
};

}  // namespace zephol::app
