// What a structure change would lose, found without windows: each case is
// one old field with one stored value carried into a new shape (or
// deleted), and the loss it must report; a table of cases. Then the line
// the user reads.
#include <gtest/gtest.h>

#include "app/data/structure_loss.h"
#include "engine/core/field_encode.h"

namespace zephol::apptest {
namespace {

using app::CFieldInfo;
using app::CFieldList;
using app::FieldLayout;
using app::LossKind;
using app::StructureLoss;

const char* TypeWord(char type) {
  switch (type) {
    case 'N': return "Numeric";
    case 'D': return "Date";
    case 'L': return "Logical";
    case 'M': return "Memo";
    default: return "Character";
  }
}

CFieldInfo Field(const char* name, char type, int width, int decimals) {
  CFieldInfo f;
  f.name = name;
  f.type_word = TypeWord(type);
  f.width = QByteArray::number(width);
  f.decimals = QByteArray::number(decimals);
  return f;
}

// Carries `stored`, the value of `old` in record 7, into the new field
// `to` (null: the field is deleted) and checks the one loss found (-1:
// none).
void ExpectLoss(const FieldLayout& old, const CFieldInfo* to, const QByteArray& stored, int want,
                engine::DbfDialect dialect = engine::DbfDialect::dbase3) {
  CFieldList fields{Field("KEPT", 'C', 1, 0)};
  std::vector<QByteArray> origins{QByteArray()};
  if (to) {
    fields.push_back(*to);
    origins.push_back("OLD");  // a rename: the values come along
  }
  StructureLoss loss({old}, fields, origins, dialect);
  loss.AddRecord(7, QByteArray(" ") + stored);
  const std::vector<app::FieldLoss> losses = loss.Losses();
  if (want < 0) {
    EXPECT_TRUE(losses.empty()) << StructureLoss::Describe(losses).toStdString();
    return;
  }
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_EQ(static_cast<int>(losses[0].kind), want) << StructureLoss::Describe(losses).toStdString();
  EXPECT_EQ(losses[0].records, std::vector<long>{7});
}

TEST(StructureLoss, EachValueCarriedIntoANewShape) {
  constexpr int none = -1, cut = static_cast<int>(LossKind::cut), rounded = static_cast<int>(LossKind::rounded),
                blanked = static_cast<int>(LossKind::blanked), deleted = static_cast<int>(LossKind::deleted);
  struct Case {
    char old_type;
    int old_width, old_decimals;
    const char* stored;
    char type;  // 0: the field is deleted
    int width, decimals;
    int loss;   // a LossKind, or none
  } cases[] = {
      {'N', 10, 2, "   1234.50", 'N', 6, 2, blanked},  // 1234.50 needs 7
      {'N', 10, 2, "     12.50", 'N', 6, 2, none},
      {'N', 10, 2, "     12.55", 'N', 6, 1, rounded},
      {'N', 10, 2, "     12.50", 'N', 12, 3, none},
      {'N', 10, 2, "          ", 'N', 3, 0, none},  // blank stays blank
      {'C', 20, 0, "Bergen              ", 'C', 6, 0, none},
      {'C', 20, 0, "Bergenhus           ", 'C', 6, 0, cut},
      {'C', 10, 0, "a*b       ", 'C', 10, 0, none},  // a star is text here
      {'C', 10, 0, "     Oslo ", 'C', 5, 0, cut},      // blanks first, then the text cut
      {'N', 10, 2, "junk      ", 'N', 10, 2, none},    // kept as it was: copied
      {'C', 10, 0, "12.5      ", 'N', 6, 2, none},
      {'C', 10, 0, "twelve    ", 'N', 6, 2, blanked},
      {'C', 10, 0, "20261224  ", 'D', 8, 0, none},
      {'C', 10, 0, "soon      ", 'D', 8, 0, blanked},
      {'D', 8, 0, "20261224", 'C', 10, 0, none},
      {'D', 8, 0, "20261224", 'C', 6, 0, cut},
      {'N', 10, 2, "   1234.50", 'C', 7, 0, none},
      {'N', 10, 2, "   1234.50", 'C', 5, 0, cut},
      {'L', 1, 0, "T", 'L', 1, 0, none},
      {'M', 10, 0, "         3", 'C', 10, 0, blanked},
      {'M', 10, 0, "         3", 0, 0, 0, deleted},
      {'M', 10, 0, "          ", 0, 0, 0, none},  // no memo: nothing lost
      {'C', 5, 0, "Oslo ", 0, 0, 0, deleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.old_type) + " '" + c.stored + "' -> " + std::string(1, c.type ? c.type : '-'));
    FieldLayout old;
    old.name = "OLD";
    old.type = c.old_type;
    old.length = c.old_width;
    old.decimals = c.old_decimals;
    old.offset = 1;
    const CFieldInfo to = Field("NEW", c.type, c.width, c.decimals);
    ExpectLoss(old, c.type ? &to : nullptr, c.stored, c.loss);
  }
}

// The same in a Visual FoxPro table, whose integers, currency and
// date-times are stored in binary and carried as the change carries them;
// _NullFlags is made again, never lost.
TEST(StructureLoss, BinaryValuesOfAVisualFoxProTable) {
  constexpr int none = -1, cut = static_cast<int>(LossKind::cut), rounded = static_cast<int>(LossKind::rounded),
                blanked = static_cast<int>(LossKind::blanked);
  const auto vfp = engine::DbfDialect::visual_foxpro;
  struct Case {
    char old_type;
    int old_width;
    const char* value;  // the old value as the engine's encoder takes it (text types: as stored)
    char type;          // 0: the field is deleted
    int width, decimals;
    int loss;
  } cases[] = {
      {'I', 4, "12", 'N', 1, 0, blanked},  // refused by the change: too wide
      {'I', 4, "12", 'N', 4, 0, none},
      {'Y', 8, "1.2345", 'N', 8, 2, rounded},
      {'T', 8, "2024-01-02T10:20:30", 'D', 8, 0, none},  // a date keeps the date
      {'I', 4, "12345", 'C', 3, 0, cut},
      {'C', 6, "twelve", 'I', 4, 0, blanked},
      {'N', 7, "  12.50", 'I', 4, 0, rounded},
      {'0', 1, "\x01", 0, 0, 0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.old_type) + " '" + c.value + "' -> " + std::string(1, c.type ? c.type : '-'));
    std::string stored = c.value, why;
    if (engine::dbDtype_read_only(c.old_type) && c.old_type != '0') {
      ASSERT_TRUE(engine::dbFencode(c.old_type, vfp, c.old_width, c.value, &stored, &why)) << why;
    }
    FieldLayout old;
    old.name = "OLD";
    old.type = c.old_type;
    old.length = c.old_width;
    old.offset = 1;
    CFieldInfo to = Field("NEW", c.type, c.width, c.decimals);
    if (c.type == 'I') to.binary = 'I';
    ExpectLoss(old, c.type ? &to : nullptr, QByteArray::fromStdString(stored), c.loss, vfp);
  }
}

// A field is followed by its origin, not its name: CITY renamed to TOWN
// carries its values (nothing is lost), and a new field named like a
// deleted one takes nothing from it unless the change matches it by name.
TEST(StructureLoss, FieldsAreFollowedByTheirOrigin) {
  FieldLayout city;
  city.name = "CITY";
  city.length = 10;
  city.offset = 1;
  StructureLoss renamed({city}, {Field("TOWN", 'C', 10, 0)}, {QByteArray("CITY")});
  renamed.AddRecord(1, " Bergen    ");
  EXPECT_TRUE(renamed.empty());

  StructureLoss replaced({city}, {Field("TOWN", 'C', 10, 0)}, {QByteArray()});
  for (long r = 1; r <= 7; ++r) replaced.AddRecord(r, " Bergen    ");
  const std::vector<app::FieldLoss> losses = replaced.Losses();
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_EQ(losses[0].kind, LossKind::deleted);
  EXPECT_EQ(StructureLoss::Describe(losses),
            QStringLiteral("CITY C(10) (deleted): 7 values are lost (records 1, 2, 3, 4, 5 and 2 more)"));
}

TEST(StructureLoss, TheLinesNameFieldShapesAndRecords) {
  app::FieldLoss cut{"NAME", QStringLiteral("C(20)"), QStringLiteral("C(5)"), "NAME", LossKind::cut, {4}};
  app::FieldLoss blanked{"AMOUNT", QStringLiteral("N(10,2)"), QStringLiteral("N(6,2)"), "TOTAL", LossKind::blanked, {1, 2, 9}};
  EXPECT_EQ(StructureLoss::Describe({cut, blanked}),
            QStringLiteral("NAME C(20) \u2192 C(5): 1 value is cut (record 4)\n"
                           "AMOUNT N(10,2) \u2192 TOTAL N(6,2): 3 values do not fit and are lost (records 1, 2, 9)"));
}

}  // namespace
}  // namespace zephol::apptest
