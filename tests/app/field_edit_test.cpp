// The add/edit form's editing rules without widgets: what characters and
// keys do to each type of field, and the values the editors hand back.
#include <gtest/gtest.h>

#include "app/dialogs/field_edit_state.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

using app::FieldEditState;

// Keys as letters: '<' left, '>' right, 'D' Delete, 'B' Backspace, '_'
// space, '^' toggles insert mode; anything else is typed.
FieldEditState Press(FieldEditState state, const char* keys, int start_caret = -1) {
  if (start_caret >= 0) state.Click(start_caret);
  bool insert = false;
  for (const char* k = keys; *k; ++k) {
    switch (*k) {
      case '<': state.Left(); break;
      case '>': state.Right(); break;
      case 'D': state.Delete(); break;
      case 'B': state.Backspace(); break;
      case '_': state.Space(insert); break;
      case '^': insert = !insert; break;
      default: state.Char(*k, insert); break;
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
  };
  const Case cases[] = {
      // Character: overwrite, insert (the last character goes), Delete and Backspace.
      {'C', 6, 0, "abcdef", 0, "XY", "XYcdef", 2},
      {'C', 6, 0, "abcdef", 1, "^X", "aXbcde", 2},
      {'C', 6, 0, "abcdef", 2, "D", "abdef ", 2},
      {'C', 6, 0, "abcdef", 2, "B", "acdef ", 1},
      {'C', 3, 0, "abc", 0, "XYZW", "XYZ", 3},
      {'C', 4, 0, "abcd", 1, "_", "a cd", 2},
      // Numeric: digits only, the point stays, "." jumps to the decimals.
      {'N', 8, 2, "    0.00", 0, "12x", "12  0.00", 2},
      {'N', 8, 2, "    0.00", 4, "7", "    7.00", 6},
      {'N', 8, 2, "   12.50", 0, ".9", "   12.90", 7},
      {'N', 8, 2, "   12.50", 0, "^5", "5   1.50", 1},
      {'N', 8, 2, "   12.50", 3, "D", "   2 .50", 3},
      {'N', 5, 0, "  123", 4, "B", "  13 ", 3},
      {'N', 5, 0, "   12", 0, "-", "-  12", 1},
      // Date: digits only, the slashes are stepped over and kept.
      {'D', 8, 0, "  /  /    ", 0, "07041976", "07/04/1976", 9},
      {'D', 8, 0, "12/31/1999", 3, "<", "12/31/1999", 1},
      {'D', 8, 0, "12/31/1999", 1, ">", "12/31/1999", 3},
      {'D', 8, 0, "12/31/1999", 3, "B", "1 /31/1999", 1},
      {'D', 8, 0, "12/31/1999", 4, "D_x", "12/3 /1999", 4},
      // Logical: one of TtFfNnYy, upper-cased.
      {'L', 1, 0, "F", 0, "y", "Y", 0},
      {'L', 1, 0, "F", 0, "x", "F", 0},
      // Memo: no typing at all.
      {'M', 10, 0, "memo", 0, "abc", "memo", 0},
  };
  for (const Case& c : cases) {
    const FieldEditState state = Press(FieldEditState(c.type, c.width, c.decimals, c.text), c.keys, c.caret);
    EXPECT_EQ(state.text(), QByteArray(c.want)) << c.type << " " << c.text << " " << c.keys;
    EXPECT_EQ(state.caret(), c.want_caret) << c.type << " " << c.text << " " << c.keys;
  }
}

TEST(FieldEditTest, ClicksNeverLandOnASlashOrThePoint) {
  FieldEditState date('D', 8, 0, "12/31/1999");
  date.Click(2);
  EXPECT_EQ(date.caret(), 3);
  date.Click(40);
  EXPECT_EQ(date.caret(), 9);
  FieldEditState number('N', 8, 2, "   12.50");
  number.Click(5);
  EXPECT_EQ(number.caret(), 6);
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
      {'N', 8, 2, "12  0.00", C::ok, "   12.00"},
      {'N', 8, 2, "5   1.50", C::ok, "    5.00"},
      {'N', 8, 2, "  -3.5  ", C::ok, "   -3.50"},
      {'N', 8, 2, "        ", C::ok, "    0.00"},
      {'N', 5, 0, "00042", C::ok, "   42"},
      {'N', 5, 0, "-0   ", C::ok, "    0"},
      {'N', 3, 0, "-  ", C::bad_number, ""},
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
      EXPECT_EQ(state.text(), QByteArray(c.text).leftJustified(state.cells(), ' ')) << "the text stays";
    }
  }
}

}  // namespace
}  // namespace zephol::apptest
