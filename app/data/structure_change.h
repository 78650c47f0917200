// Creating a table and changing its structure, without windows. The new
// layout comes from a field list (name, type word, width and decimals
// texts); the files are written through the engine's crash-safe rewrite.
//
// A change carries every record over field by field, matched by name
// (letter case aside): text is padded or cut, numbers are written again at
// the new width and decimals, dates become text as CCYYMMDD (or
// MM/DD/YYYY where the field has room for it) and text becomes a date
// from CCYYMMDD, MM/DD/YYYY or MM/DD/YY (the two-digit year placed within
// 50 years before and 49 after the current year). Memo texts come over
// whole into a compacted memo file. Deletion marks stay.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "app/data/field_info.h"
#include "engine/core/context.h"
#include "engine/core/dbf_layout.h"

namespace zephol::app {

class CWorkAreaList;

// The field's value in the new layout, from the old field's stored bytes.
// `old_type` and `new_type` are type letters.
QByteArray ConvertFieldValue(char old_type, const QByteArray& old_value, char new_type, int new_width,
                             int new_decimals);

// The DBF header for `fields`: 32 bytes, one descriptor per field, 0x0D,
// then `trailer` (bytes some writers keep after the descriptors). Version
// and header bytes 28 and 29 as given; date and count are set on writing.
QByteArray BuildTableHeader(const CFieldList& fields, uint8_t version, uint8_t byte28, uint8_t byte29,
                            const QByteArray& trailer = QByteArray());

bool HasMemoField(const CFieldList& fields);
// True for a text of one or more decimal digits and nothing else.
bool IsDecimalDigits(const QByteArray& text);

// 1 + the sum of the widths; a table holds records of at most 65535 bytes.
long RecordLength(const CFieldList& fields);
inline constexpr long kRecordLengthMax = 65535;

// Creates an empty table of the configuration: Clipper 0x03 (0x83 with a
// DBT), FoxPro 0x03 (0xF5 with an FPT of the engine's block size); byte 29
// (the language driver, which names the code page) is `driver`.
bool CreateTable(const QString& path, const CFieldList& fields, engine::Config config, uint8_t driver = 0);

// Creates an empty table of `dialect` (Visual FoxPro, dBASE IV) from the
// engine's header for it: each field of its binary type or its type word's,
// the fixed widths the dialect's own; byte 29 `driver` unless 0 (then the
// engine's). False with the engine's reason in `refusal` for a field the
// dialect does not take.
bool CreateDialectTable(const QString& path, const CFieldList& fields, engine::DbfDialect dialect, uint8_t driver,
                        QString* refusal);

// Changes the current table to `fields`. The old files stay as BAK and TBK;
// the work area's indexes are closed (their files stay) and the production
// CDX is rebuilt, or its flag cleared when it no longer fits. `progress`
// gets the percentage of records copied. True when the table changed.
// `origins` (or null) names, per new field, the old field it is renamed
// from; an empty name (or none) matches the field by its own name.
// `closed` receives the names of the indexes that were closed.
//
// A Visual FoxPro table keeps its dialect: the new header is the engine's
// for the new fields (binary types as the fields' `binary` says, nullable
// ones by their null bit, a _NullFlags field rebuilt for them) with the old
// version byte, byte 28's flags, byte 29, the backlink and each kept
// autoincrement field's next value and step. Its values are carried as
// typed_value.h says; every record is converted before anything is
// written, and a value the new field cannot hold refuses the change, with
// `refusal` (or null) naming the record and field. dBASE 7 tables are
// refused.
bool ChangeStructure(CWorkAreaList& list, const CFieldList& fields, const std::vector<QByteArray>* origins,
                     const std::function<void(int)>& progress, QStringList* closed, QString* refusal = nullptr);

}  // namespace zephol::app
