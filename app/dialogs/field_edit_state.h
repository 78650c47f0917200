// The editing rules of one field editor of the add/edit form, apart from
// the widget: the text, the caret and the selection, and what each
// character and key does for the field's type.
//
//   type  text while editing               caret
//   C     width characters                 cells 0..width
//   N     the number as typed, at most     0..length of the text
//         what the width and decimals hold
//   D     MM/DD/YYYY                       cells 0..9, never on a slash
//   L     one letter                       cell 0
//   M     "memo" (typing is ignored)       cell 0
//   I + B O Y T @  stored in binary: the    0..length of the text
//         text as typed (binary_field.h)
//   V     the text as typed, at most width   0..length of the text
//         bytes
//   Q     hexadecimal digits, two a byte     0..length of the text
//
// Typing replaces the selection (the editor selects the whole value when it
// is entered). A character, text and date keep their shape: removing
// characters closes up and pads with blanks, the slashes stay. A number
// takes only a keystroke that leaves a number the field can hold; any
// other is refused with a message (refusal()) and changes nothing. Pasted
// text goes in as if typed, all of it or none.
//
// Leaving the editor checks and normalises the text (Finish); a number that
// does not fit or a date that is not one keeps the text for correction. A
// binary field's text is checked by the engine's encoder of its type.
#pragma once

#include <QByteArray>
#include <QString>

namespace zephol::app {

class FieldEditState {
 public:
  FieldEditState(char type, int width, int decimals, const QByteArray& text);

  enum class Typed { ignored, changed, date_complete, refused };
  // A character typed (not Backspace or space: their keys are Backspace()
  // and Space()). date_complete: the last cell of a date was filled.
  Typed Char(char c, bool insert);
  // Caret moves; with `select` the selection follows the caret.
  void Left(bool select = false);
  void Right(bool select = false);
  void Home(bool select = false);
  void End(bool select = false);
  void SelectAll();
  // The selection from `anchor` to the caret at `caret` (a mouse drag).
  void Select(int anchor, int caret);
  void Delete();
  void Backspace();
  Typed Space(bool insert);
  // A click on character cell `cell`.
  void Click(int cell);

  // The selected text (for copying).
  QByteArray Selected() const;
  // Removes the selection; false when nothing was selected.
  bool Cut();
  // Types `text` at the caret; refused (nothing changes) when a character
  // of it would be.
  Typed Paste(const QByteArray& text, bool insert);
  // Why the last keystroke or paste was refused.
  const QString& refusal() const { return refusal_; }

  enum class Check { ok, bad_number, bad_date, bad_value };
  // The value the field takes when the editor is left: numbers right-aligned
  // with exactly their decimals, dates checked. Anything but ok leaves the
  // value alone; `message` then says what is wrong.
  Check Finish(QByteArray* value, QString* message) const;

  const QByteArray& text() const { return text_; }
  int caret() const { return caret_; }
  int anchor() const { return anchor_; }
  bool has_selection() const { return anchor_ != caret_; }
  int selection_start() const { return anchor_ < caret_ ? anchor_ : caret_; }
  int selection_end() const { return anchor_ < caret_ ? caret_ : anchor_; }
  bool modified() const { return modified_; }
  char type() const { return type_; }
  // Characters the editor shows at most.
  int cells() const;

 private:
  int LastCell() const;
  int SelectionLimit() const;  // the end of a selection of everything
  bool IsSlash(int cell) const { return type_ == 'D' && (cell == 2 || cell == 5); }
  // Removes the character at `cell` keeping the shape.
  void RemoveAt(int cell);
  // Removes the selection keeping the shape; the caret goes to its start.
  void RemoveSelection();
  // Puts `c` at the caret: replacing, or inserting with the shape kept.
  void PutAtCaret(char c, bool insert);
  void StepRight();
  void MoveTo(int caret, bool select);
  Typed TypeNumber(char c, bool insert);
  Typed TypeBinary(char c, bool insert);
  // The text with `c` typed at the caret (replacing the selection); the
  // caret after it in `caret`.
  QByteArray Typing(char c, bool insert, int* caret) const;
  bool binary() const;
  // A binary, varchar or varbinary field: its text is what was typed.
  bool as_typed() const { return binary() || type_ == 'V' || type_ == 'Q'; }
  // Why `text` is no number this field holds; empty when it is one.
  QString NumberProblem(const QByteArray& text) const;
  int IntegerCells() const;  // characters before the point, sign included

  char type_;
  int width_;
  int decimals_;
  QByteArray text_;
  int caret_ = 0;
  int anchor_ = 0;
  bool modified_ = false;
  QString refusal_;
};

}  // namespace zephol::app
