// What a structure change would lose, found before anything is written:
// per old field, the records whose values would be cut (text narrower than
// the value), rounded (fewer decimals), lost because it does not fit (a
// number too wide for the new width, a value that is not one of the new
// type: blanked, or stars for a number) or lost with the field (a deleted
// field). A change that loses nothing finds nothing.
//
// Fields are followed as the change carries them (structure_change.h):
// each new field takes the old field its origin names, else the old field
// of its own name; an old field no new field takes is deleted.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "app/data/dbf_layout.h"
#include "app/data/field_info.h"

namespace zephol::app {

class CWorkAreaList;

enum class LossKind { cut, rounded, blanked, deleted };

// The values one old field loses.
struct FieldLoss {
  QByteArray field;   // the old field's name
  QString from, to;   // its shape before and after, e.g. "N(10,2)" and "N(6,2)" (to: empty when deleted)
  QByteArray becomes; // the new field's name (empty when deleted)
  LossKind kind = LossKind::cut;
  std::vector<long> records;  // the records that lose it, in order
};

class StructureLoss {
 public:
  // `old_fields`: the table's fields; `fields`: the new list; `origins`:
  // per new field, the old field it carries (empty: the one of its name).
  // A Visual FoxPro `dialect` carries its binary types as the change
  // does (typed_value.h).
  StructureLoss(const std::vector<FieldLayout>& old_fields, const CFieldList& fields,
                const std::vector<QByteArray>& origins, engine::DbfDialect dialect = engine::DbfDialect::dbase3);

  // One record as stored (deletion mark first, `record_length` bytes).
  void AddRecord(long recno, const QByteArray& record);
  // Every record of the current table.
  void ScanTable(const CWorkAreaList& list);

  // The losses found, one per old field and kind, in old field order.
  std::vector<FieldLoss> Losses() const;
  bool empty() const { return Losses().empty(); }
  // The losses as the user is asked about them: one line per field, with
  // the first `shown` record numbers.
  static QString Describe(const std::vector<FieldLoss>& losses, int shown = 5);

 private:
  struct Carry {
    int old = -1;  // index in old_fields_
    char type;
    int width, decimals;
    QByteArray name;
  };
  std::vector<FieldLayout> old_fields_;
  engine::DbfDialect dialect_;
  std::vector<Carry> carries_;
  std::vector<int> deleted_;  // old fields no new field takes
  // Per carry (then per deleted field), per kind: the records.
  std::vector<std::vector<std::vector<long>>> found_;
};

}  // namespace zephol::app
