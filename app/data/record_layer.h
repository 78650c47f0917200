// Opening databases and the text view of the current table's records.
//
// The application owns the descriptors of its tables; the records and memo
// texts are read through the engine's table, open once with every index
// (CWorkAreaList::data_table), and written through the record writer
// (record_writer.h). Values travel to the dialogs as display
// text in a field list (field_info.h) and are converted to the stored form
// only when a record is written (field_text.h). Every read reports failure:
// a damaged record or memo block is an error with the engine's words, never
// blank text.
#pragma once

#include <QByteArray>
#include <QString>

#include "app/data/dbf_layout.h"
#include "app/data/field_info.h"

class QWidget;

namespace zephol::app {

class CWorkAreaList;

// Asks for a table (always with `ask`, else only when none is current),
// opens it into a new current work area and fills `fields` with the
// current table's fields. A file that cannot be opened or that the engine
// refuses is reported and the dialog comes again; cancelling leaves
// everything as it was (and `fields` empty when no table is current). A
// table we may not write opens for reading.
void OpenDatabase(QWidget* owner, bool ask, CWorkAreaList& list, CFieldList& fields);

// True when the file at `path` (the same device and inode) is open in a work area.
bool IsFileOpen(const QString& path, const CWorkAreaList& list);
// Opens the table at `path` into a new current work area. A file that is
// no table, or that the engine refuses, is reported and nothing stays open;
// a header that promises more records than the file holds is reported and
// only the records in the file are used.
bool OpenTableFile(const QString& path, CWorkAreaList& list);

// An index file chosen and opened for the current work area. An empty
// title means nothing was opened.
struct ChosenIndex {
  QString title;     // the name without directory
  QString empty;     // always empty
  int handle = -1;   // our descriptor of the file, open read/write (read-only when it must)
  QString path;      // the full path
};
ChosenIndex ChooseIndexFile(QWidget* owner, CWorkAreaList& list, bool clipper);
struct ChosenFile;
// The same for a file already chosen (or named on the command line).
ChosenIndex OpenIndexForChoice(QWidget* owner, CWorkAreaList& list, const ChosenFile& chosen, bool clipper);

// Replaces `fields` with one element per field of the current table.
void BuildFieldList(const CWorkAreaList& list, CFieldList& fields);

// The outcome of a read: empty when it worked, else what went wrong.
using ReadError = QString;

// Record `recno` as stored (record length bytes, the deletion mark first).
ReadError ReadRecordBytes(const CWorkAreaList& list, long recno, QByteArray* record);
// Blank values when the current record is past the record count, else the record.
ReadError LoadCurrentRecord(const CWorkAreaList& list, CFieldList& fields);
ReadError ReadRecord(const CWorkAreaList& list, CFieldList& fields);
void BlankRecord(CFieldList& fields);
// The memo whose first block number is written in `block_text`.
ReadError ReadMemoText(const CWorkAreaList& list, const QByteArray& block_text, QByteArray* text);

// What a null field (its _NullFlags bit set) shows, whatever its bytes.
inline constexpr char kNullDisplay[] = "NULL";

// The display text of each field of a record, for the fields as stored.
struct RecordField {
  QByteArray stored;   // the bytes in the record
  QByteArray display;  // FieldToText of them (kNullDisplay for a null field)
};
std::vector<RecordField> SplitRecord(const TableLayout& layout, const QByteArray& record);

// The deletion mark of the mirror's current record (false when it cannot
// be read; `error` then says why).
bool IsCurrentDeleted(const CWorkAreaList& list, ReadError* error = nullptr);

}  // namespace zephol::app
