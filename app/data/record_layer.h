// Opening databases and the text view of the current table's records.
//
// The application reads and writes the DBF and DBT files itself, through
// its own descriptors: the header, the field descriptors, one record at a
// time, memo text and the deletion mark. Values travel to the dialogs as
// display text in a field list (field_info.h) and are converted to the
// stored form only when a record is written (field_text.h).
#pragma once

#include <QByteArray>
#include <QString>

#include "app/data/choose_file.h"
#include "app/data/dbf_layout.h"
#include "app/data/field_info.h"

class QWidget;

namespace zephol::app {

class CWorkAreaList;

// Asks for a table (always with `ask`, else only when none is current),
// opens it into a new current work area and fills `fields` with the
// current table's fields. A file that cannot be opened or that the engine
// refuses is reported and the dialog comes again; cancelling leaves
// everything as it was (and `fields` empty when no table is current).
void OpenDatabase(QWidget* owner, bool ask, CWorkAreaList& list, CFieldList& fields);

// Opens the chosen table into a new current work area (record 1, no
// index); false, reported, when it cannot be opened.
bool OpenChosenTable(const ChosenFile& chosen, CWorkAreaList& list);

// True when a work area has exactly this file title.
bool IsDatabaseOpen(const QString& title, const CWorkAreaList& list);

// An index file chosen and opened for the current work area. An empty
// title means nothing was opened.
struct ChosenIndex {
  QString title;     // the name without directory
  QString empty;     // always empty
  int handle = -1;   // our descriptor of the file, open read/write
  QString path;      // the full path
};
ChosenIndex ChooseIndexFile(QWidget* owner, CWorkAreaList& list, bool clipper);

// The current table's descriptors, in order.
RawDescriptorList ReadFieldDescriptors(const CWorkAreaList& list);
// Replaces `fields` with one element per field of the current table.
void BuildFieldList(const CWorkAreaList& list, CFieldList& fields);

// Blank values when the current record is past the record count, else the record.
void LoadCurrentRecord(const CWorkAreaList& list, CFieldList& fields);
void ReadRecord(const CWorkAreaList& list, CFieldList& fields);
void BlankRecord(CFieldList& fields);
// The memo whose first block number is written in `block_text`.
QByteArray ReadMemoText(const CWorkAreaList& list, const QByteArray& block_text);

// The display text of each field of a record, for the fields as stored.
struct RecordField {
  QByteArray stored;   // the bytes in the record
  QByteArray display;  // FieldToText of them
};
std::vector<RecordField> SplitRecord(const RawDescriptorList& descriptors, const QByteArray& record);

// The deletion mark of the mirror's current record. Deleting a deleted
// record, recalling one that is not, or a current record outside the
// table writes nothing.
bool IsCurrentDeleted(const CWorkAreaList& list);
void DeleteCurrent(const CWorkAreaList& list);
void RecallCurrent(const CWorkAreaList& list);
// The same for any record number.
bool IsRecordDeleted(int handle, long long recno);
bool SetDeletionMark(int handle, long long recno, bool deleted);

}  // namespace zephol::app
