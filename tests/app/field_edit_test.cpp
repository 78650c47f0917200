// The add/edit form's editing rules without widgets: what characters and
// keys do to each type of field, and the values the editors hand back.
#include <gtest/gtest.h>

#include "app/dialogs/field_edit_state.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::FieldEditState;

// Keys as letters: '<' left, '>' right, '{' and '}' the same with Shift
// (selecting), '[' Home, ']' End, '*' select all, 'D' Delete, 'B'
// Backspace, '_' space, '~' cut, '^' toggles insert mode; anything else is
// typed. `refused` counts the keystrokes that were refused.
FieldEditState Press(FieldEditState state, const char* keys, int start_caret = -1, int* refused = nullptr) {
  if (start_caret >= 0) state.Click(start_caret);
  bool insert = false;
  for (const char* k = keys; *k; ++k) {
    FieldEditState::Typed typed = FieldEditState::Typed::changed;
    switch (*k) {
      case '<': state.Left(); break;
      case '>': state.Right(); break;
      case '{': state.Left(true); break;
      case '}': state.Right(true); break;
      case '[': state.Home(); break;
      case ']': state.End(); break;
      case '*': state.SelectAll(); break;
      case 'D': state.Delete(); break;
      case 'B': state.Backspace(); break;
      case '_': typed = state.Space(insert); break;
      case '~': state.Cut(); break;
      case '^': insert = !insert; break;
      default: typed = state.Char(*k, insert); break;
    }
    if (typed == FieldEditState::Typed::refused) {
      EXPECT_FALSE(state.refusal().isEmpty()) << keys;
      if (refused) ++*refused;
    }
  }
  return state;
}

TEST(FieldEditTest, EachTypeKeepsItsShape) {
  struct Case {
    char type;
    int width;
    int decimals;
    const char* text;
    int caret;
    const char* keys;
    const char* want;
    int want_caret;
    int refused = 0;  // keystrokes refused with a message
  };
  const Case cases[] = {
      // Character: overwrite, insert (the last character goes), Delete and Backspace.
      {'C', 6, 0, "abcdef", 0, "XY", "XYcdef", 2},
      {'C', 6, 0, "abcdef", 1, "^X", "aXbcde", 2},
      {'C', 6, 0, "abcdef", 2, "D", "abdef ", 2},
      {'C', 6, 0, "abcdef", 2, "B", "acdef ", 1},
      {'C', 3, 0, "abc", 0, "XYZW", "XYZ", 3},
      {'C', 4, 0, "abcd", 1, "_", "a cd", 2},
      // Character: typing replaces the selection; Home, End, Shift+arrows, cut.
      {'C', 6, 0, "abcdef", 0, "*XY", "XY    ", 2},
      {'C', 6, 0, "abcdef", 1, "}}X", "aXdef ", 2},
      {'C', 6, 0, "abcdef", 3, "{{X", "aXdef ", 2},
      {'C', 6, 0, "ab    ", 0, "]X", "abX   ", 3},
      {'C', 6, 0, "abcdef", 4, "[Z", "Zbcdef", 1},
      {'C', 6, 0, "abcdef", 0, "}}~", "cdef  ", 0},
      {'C', 6, 0, "abcdef", 0, "*D", "      ", 0},
      {'C', 6, 0, "abcdef", 0, "*>", "abcdef", 6},
      // Numeric: the number typed, nothing else.
      {'N', 3, 0, "   ", 0, "*45", "45", 2},
      {'N', 3, 0, "  0", 0, "*45", "45", 2},
      {'N', 10, 2, "      0.00", 0, "*-1234.5", "-1234.5", 7},
      {'N', 7, 2, "-361.69", 0, "*12.5", "12.5", 4},
      {'N', 8, 2, "   12.50", 0, ".9", "12.90", 4},
      {'N', 8, 2, "   12.50", 1, "^3", "132.50", 2},
      {'N', 8, 2, "   12.50", 0, "7", "72.50", 1},
      {'N', 5, 0, "  123", 3, "B", "12", 2},
      {'N', 5, 0, "  123", 0, "*D", "", 0},
      {'N', 5, 0, "  123", 1, "]4", "1234", 4},
      {'N', 5, 0, "   12", 0, "*-", "-", 1},
      // Numeric: only what the width and decimals hold.
      {'N', 3, 0, "", 0, "*4567", "456", 3, 1},      // three digits
      {'N', 4, 0, "", 0, "*-4567", "-456", 4, 1},    // the sign takes a cell
      {'N', 5, 2, "", 0, "*123", "12", 2, 1},        // 5,2: two before the point
      {'N', 5, 2, "", 0, "*1.234", "1.23", 4, 1},    // and two after
      {'N', 5, 0, "", 0, "*1.5", "15", 2, 1},        // no decimals: no point
      {'N', 5, 0, "", 0, "*1x2", "12", 2, 1},
      {'N', 5, 0, "12", 0, "*_", "12", 2, 1},        // a blank is no digit
      {'N', 5, 0, "12", 2, "-", "12", 2, 1},         // the sign goes first
      {'N', 8, 2, "1.50", 0, "*1..5", "1.5", 3, 0},  // "." again steps past the point
      // Date: digits only, the slashes are stepped over and kept.
      {'D', 8, 0, "  /  /    ", 0, "07041976", "07/04/1976", 9},
      {'D', 8, 0, "12/31/1999", 3, "<", "12/31/1999", 1},
      {'D', 8, 0, "12/31/1999", 1, ">", "12/31/1999", 3},
      {'D', 8, 0, "12/31/1999", 3, "B", "1 /31/1999", 1},
      {'D', 8, 0, "12/31/1999", 4, "D_x", "12/3 /1999", 4},
      {'D', 8, 0, "12/31/1999", 0, "*07041976", "07/04/1976", 9},
      {'D', 8, 0, "12/31/1999", 0, "*D", "  /  /    ", 0},
      // Logical: one of TtFfNnYy, upper-cased.
      {'L', 1, 0, "F", 0, "y", "Y", 0},
      {'L', 1, 0, "F", 0, "x", "F", 0},
      // Memo: no typing at all.
      {'M', 10, 0, "memo", 0, "abc", "memo", 0},
  };
  for (const Case& c : cases) {
    int refused = 0;
    const FieldEditState state =
        Press(FieldEditState(c.type, c.width, c.decimals, c.text), c.keys, c.caret, &refused);
    EXPECT_EQ(state.text(), QByteArray(c.want)) << c.type << " " << c.text << " " << c.keys;
    EXPECT_EQ(state.caret(), c.want_caret) << c.type << " " << c.text << " " << c.keys;
    EXPECT_EQ(refused, c.refused) << c.type << " " << c.text << " " << c.keys;
  }
}

TEST(FieldEditTest, PastedTextGoesInAsTypedAllOrNothing) {
  struct Case {
    char type;
    int width;
    int decimals;
    const char* text;
    const char* pasted;
    const char* want;
    bool refused;
  };
  const Case cases[] = {
      {'N', 7, 2, "-361.69", "12.5", "12.5", false},
      {'N', 7, 2, "-361.69", " 12.5\n", "12.5", false},  // the blanks around go
      {'N', 7, 2, "-361.69", "12x", "-361.69", true},
      {'N', 3, 0, "1", "1234", "1", true},
      {'C', 6, 0, "abcdef", "Bergen", "Bergen", false},
      {'C', 6, 0, "abcdef", "a\nb", "abcdef", true},
      {'D', 8, 0, "12/31/1999", "07/04/1976", "07/04/1976", false},
  };
  for (const Case& c : cases) {
    FieldEditState state(c.type, c.width, c.decimals, c.text);
    state.SelectAll();
    EXPECT_EQ(state.Selected(), state.text());
    const FieldEditState::Typed typed = state.Paste(c.pasted, false);
    EXPECT_EQ(typed == FieldEditState::Typed::refused, c.refused) << c.pasted;
    EXPECT_EQ(state.text(), QByteArray(c.want).leftJustified(c.type == 'N' ? 0 : state.cells(), ' ')) << c.pasted;
    if (c.refused) {
      EXPECT_FALSE(state.refusal().isEmpty()) << c.pasted;
    }
  }
}

TEST(FieldEditTest, ClicksNeverLandOnASlashOrPastTheText) {
  FieldEditState date('D', 8, 0, "12/31/1999");
  date.Click(2);
  EXPECT_EQ(date.caret(), 3);
  date.Click(40);
  EXPECT_EQ(date.caret(), 9);
  FieldEditState number('N', 8, 2, "   12.50");
  number.Click(40);
  EXPECT_EQ(number.caret(), 5);
}

TEST(FieldEditTest, LeavingGivesCheckedValues) {
  test::HookRecorder hooks;
  hooks.setLocalTime(engine::LocalTime{2026, 6, 1, 12, 0, 0});
  struct Case {
    char type;
    int width;
    int decimals;
    const char* text;
    FieldEditState::Check check;
    const char* value;
  };
  using C = FieldEditState::Check;
  const Case cases[] = {
      {'N', 8, 2, "12", C::ok, "   12.00"},
      {'N', 3, 0, "45", C::ok, " 45"},
      {'N', 10, 2, "-1234.5", C::ok, "  -1234.50"},
      {'N', 7, 2, "12.5", C::ok, "  12.50"},
      {'N', 8, 2, "  -3.5  ", C::ok, "   -3.50"},
      {'N', 8, 2, "        ", C::ok, "    0.00"},
      {'N', 5, 0, "00042", C::ok, "   42"},
      {'N', 5, 0, "-0   ", C::ok, "    0"},
      {'N', 5, 2, "-.5", C::ok, "-0.50"},
      {'N', 4, 2, "-.5", C::bad_number, ""},   // -0.50 needs five characters
      {'N', 3, 0, "-  ", C::bad_number, ""},
      {'N', 8, 2, "12  0.00", C::bad_number, ""},
      {'N', 4, 2, "12.5", C::bad_number, ""},   // 12.50 needs five characters
      {'N', 10, 2, "1234567.00", C::ok, "1234567.00"},
      {'N', 20, 0, "12345678901234567890", C::ok, "12345678901234567890"},  // no rounding
      {'D', 8, 0, "02/30/2024", C::bad_date, ""},
      {'D', 8, 0, "02/29/2024", C::ok, "02/29/2024"},
      {'D', 8, 0, "07/04/76  ", C::ok, "07/04/76  "},
      {'D', 8, 0, "  /  /    ", C::ok, "  /  /    "},
      {'D', 8, 0, "12/  /2024", C::bad_date, ""},
      {'C', 4, 0, "ab", C::ok, "ab  "},
  };
  for (const Case& c : cases) {
    FieldEditState state(c.type, c.width, c.decimals, c.text);
    QByteArray value;
    QString message;
    EXPECT_EQ(state.Finish(&value, &message), c.check) << c.text;
    if (c.check == C::ok) {
      EXPECT_EQ(value, QByteArray(c.value)) << c.text;
    } else {
      EXPECT_FALSE(message.isEmpty()) << c.text;
      const QByteArray kept = c.type == 'N' ? QByteArray(c.text).trimmed() : QByteArray(c.text).leftJustified(state.cells(), ' ');
      EXPECT_EQ(state.text(), kept) << "the text stays";
    }
  }
}

}  // namespace
}  // namespace zephol::apptest
