#include "app/data/record_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "app/data/binary_field.h"
#include "app/data/choose_file.h"
#include "engine/core/autoinc.h"
#include "engine/core/field_value.h"
#include "engine/core/table.h"
#include "app/data/field_text.h"
#include "app/data/work_area.h"
#include "app/platform/cfile.h"
#include "app/platform/prompts.h"
#include "engine/core/bytes.h"
#include "engine/core/memo.h"
#include "engine/core/support.h"
#include "engine/core/table.h"

namespace zephol::app {
namespace {

// The NTX header bytes read to check the signature.
constexpr unsigned kNtxHeadBytes = 280;
constexpr uint16_t kNtxSignature = 6;
constexpr uint16_t kNtxSignatureFor = 7;  // an NTX with a FOR condition: refused later, with the reason

void ReportOpenFailure(const QString& path, int error) {
  UserPrompts().MessageBox(nullptr, QStringLiteral("Cannot open %1: %2.").arg(path, CFile::ErrorText(error)),
                           QStringLiteral("Open Error: ") + path, MB_OK | MB_ICONEXCLAMATION);
}

// Opens a file read/write, or, when writing is not allowed (permissions,
// read-only media), for reading. `read_only` then says why.
bool OpenShared(CFile& file, const QString& path, QString* read_only, int* error) {
  if (file.Open(path, CFile::modeReadWrite | CFile::shareDenyNone, error)) return true;
  if (*error != EACCES && *error != EROFS && *error != EPERM) return false;
  const int why = *error;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone, error)) return false;
  *read_only = CFile::ErrorText(why);
  return true;
}

// Records the file really holds: a header may promise more than a cut-off
// file has (only whole records count).
long long RecordsInFile(const TableLayout& layout, long long length) {
  if (layout.record_length <= 0) return 0;
  return std::max(0LL, (length - layout.head.header_length) / layout.record_length);
}

struct TypeColumns {
  const char* word;
  QByteArray width;
  QByteArray decimals;
};

TypeColumns ColumnsOf(const FieldLayout& f) {
  if (f.numeric()) return {"Numeric", QByteArray::number(f.length), QByteArray::number(f.decimals)};
  switch (f.type) {
    case 'L': return {"Logical", QByteArray::number(f.length), "0"};
    case 'D': return {"Date", QByteArray::number(f.length), "0"};
    case 'M': return {"Memo", QByteArray::number(f.length), "0"};
    default: return {"Character", QByteArray::number(f.length), "0"};
  }
}

long BlockNumber(const QByteArray& text) {
  long block = 0;
  qsizetype i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (block > (LONG_MAX - 9) / 10) return -1;  // beyond any file
    block = block * 10 + (text[i] - '0');
  }
  return block;
}

// The engine's words for the error its context holds, then its state cleared.
QString EngineError(const CWorkAreaList& list, int rc) {
  const int held = list.code().error_code;
  const int error = held < 0 ? held : rc;
  list.ClearEngineError();
  const char* text = engine::dbUerror_text(error);
  return text ? QString::fromLatin1(text) : QStringLiteral("Error %1").arg(error);
}

}  // namespace


bool IsFileOpen(const QString& path, const CWorkAreaList& list) {
  struct stat chosen {};
  if (::stat(QFile::encodeName(path).constData(), &chosen) != 0) return false;
  for (const auto& area : list.areas()) {
    struct stat open {};
    if (::fstat(area->handle, &open) == 0 && open.st_dev == chosen.st_dev && open.st_ino == chosen.st_ino) return true;
  }
  return false;
}

bool OpenTableFile(const QString& path, CWorkAreaList& list) {
  const QFileInfo info(path);
  const QString full = info.absoluteFilePath();
  CFile file;
  int error = 0;
  QString read_only;
  if (!OpenShared(file, full, &read_only, &error)) {
    ReportOpenFailure(full, error);
    return false;
  }
  // A file too short for its header, or whose header and descriptors cannot
  // describe a table, never reaches the engine.
  const TableLayout layout = ReadTableLayout(file.handle());
  if (!layout.valid) {
    UserPrompts().MessageBox(nullptr, QStringLiteral("%1 is damaged or not a table: %2.").arg(full, layout.reason),
                             QStringLiteral("Open Error: ") + full, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  const long long records = RecordsInFile(layout, file.GetLength());
  if (records < layout.head.record_count) {
    // A record appended now would land after the missing ones and leave
    // junk between: the table is only read until it is repaired.
    UserPrompts().MessageBox(nullptr,
                             QStringLiteral("%1 is damaged: its header promises %2 records, but the file holds "
                                            "only %3. Only the %3 records in the file are shown, and the table "
                                            "is opened read-only until it is repaired (zephol-tool check --repair "
                                            "%4 sets the count right after keeping a copy of the table).")
                                 .arg(full)
                                 .arg(layout.head.record_count)
                                 .arg(records)
                                 .arg(QFileInfo(full).fileName()),
                             QStringLiteral("Damaged Table"), MB_OK | MB_ICONEXCLAMATION);
    if (read_only.isEmpty())
      read_only = QStringLiteral("damaged: the header promises %1 records, the file holds %2")
                      .arg(layout.head.record_count)
                      .arg(records);
  }
  auto area = std::make_unique<CWorkArea>();
  area->handle = file.Detach();
  area->file_title = info.fileName();
  area->path = full;
  area->read_only = read_only;
  area->current_record = 1;
  area->index_position = 0;
  list.SelectWorkArea(list.AddTail(std::move(area)));
  // A table the engine refuses is reported by the engine and closed again.
  if (!list.ReopenCurrent()) return false;
  // Types or memos Zephol reads but does not write, or that the form does
  // not edit yet: browsed, never written.
  if (const engine::DBDDATA* table = list.data_table(); table && FormWriteRefusal(table))
    list.SetReadOnly(QString::fromLatin1(FormWriteRefusal(table)));
  // Said now, not when a memo is first saved; nothing is written without it.
  const QString memo = list.MissingMemoFile();
  if (!memo.isEmpty()) {
    const QString name = QFileInfo(memo).fileName();
    UserPrompts().MessageBox(nullptr,
                             QStringLiteral("The memo file %1 of %2 is missing: its memo fields show empty, and the "
                                            "table is opened read-only until the memo file is back.")
                                 .arg(name, full),
                             QStringLiteral("Missing Memo File"), MB_OK | MB_ICONEXCLAMATION);
    list.SetReadOnly(QStringLiteral("its memo file %1 is missing").arg(name));
  }
  return true;
}

void OpenDatabase(QWidget* owner, bool ask, CWorkAreaList& list, CFieldList& fields) {
  fields.clear();
  if (ask || !list.HasCurrent()) {
    for (;;) {
      ChosenFile chosen;
      if (!ChooseFile(true, &chosen, owner, 'D')) break;
      // The same file, by whatever name; a namesake in another directory is another table.
      if (IsFileOpen(chosen.path, list)) {
        UserPrompts().MessageBox(nullptr, QStringLiteral("File is already open!!"),
                                 QStringLiteral("Open Error: ") + chosen.path, MB_OK | MB_SYSTEMMODAL);
        return;
      }
      if (OpenTableFile(chosen.path, list)) break;
    }
  }
  if (list.HasCurrent()) BuildFieldList(list, fields);
}

ChosenIndex ChooseIndexFile(QWidget* owner, CWorkAreaList& list, bool clipper) {
  ChosenFile chosen;
  // An index is looked for beside its table first.
  const QString beside = list.path.isEmpty() ? QString() : QFileInfo(list.path).absolutePath();
  if (!ChooseFile(true, &chosen, owner, clipper ? 'N' : 'C', beside)) return {};
  return OpenIndexForChoice(owner, list, chosen, clipper);
}

ChosenIndex OpenIndexForChoice(QWidget* owner, CWorkAreaList& list, const ChosenFile& chosen, bool clipper) {
  if (list.indexes) {
    for (const CWorkAreaIndex& entry : *list.indexes) {
      if (QFileInfo(entry.file.path).fileName().compare(chosen.title, Qt::CaseInsensitive) == 0) {
        UserPrompts().MessageBox(owner, QStringLiteral("File Is Already Open"), QStringLiteral("File Open Error"),
                                 MB_OK);
        return {};
      }
    }
  }
  CFile file;
  int error = 0;
  QString read_only;
  if (!OpenShared(file, chosen.path, &read_only, &error)) {
    ReportOpenFailure(chosen.path, error);
    return {};
  }
  if (clipper) {
    uint8_t head[kNtxHeadBytes] = {};
    file.SeekToBegin();
    const bool read = file.Read(head, sizeof head) >= 2;
    if (!read || (engine::dbBget16le(head) != kNtxSignature && engine::dbBget16le(head) != kNtxSignatureFor)) {
      UserPrompts().MessageBox(owner, QStringLiteral("Not A Valid .NTX File"), QStringLiteral("File Open Error"),
                               MB_OK);
      return {};  // the file closes with `file`
    }
  }
  file.SeekToBegin();
  return {chosen.title, QString(), file.Detach(), chosen.path};
}

void BuildFieldList(const CWorkAreaList& list, CFieldList& fields) {
  fields.clear();
  engine::DBDFORMAT format{};
  engine::dbDformat(list.layout.head.version, &format);
  const bool dbase7 = format.dialect == engine::DbfDialect::dbase7;
  const engine::DBDDATA* table = list.data_table();
  for (size_t i = 0; i < list.layout.fields.size(); ++i) {
    const FieldLayout& f = list.layout.fields[i];
    const TypeColumns columns = ColumnsOf(f);
    CFieldInfo field;
    field.name = f.name;
    field.type_word = columns.word;
    field.width = columns.width;
    field.decimals = columns.decimals;
    if (table && static_cast<int>(i) < table->field_count) field.null_bit = table->fields[i].null_bit;
    field.null_flags = f.type == '0';
    if (IsEditedBinary(f.type, dbase7) && f.length == BinaryLength(f.type)) {
      field.binary = f.type;
      field.dbase7 = dbase7;
      field.autoinc = table && static_cast<int>(i) < table->field_count && engine::dbDautoinc(&table->fields[i]);
    }
    if (f.type == 'V' || f.type == 'Q') {
      field.varying = f.type;
      if (table && static_cast<int>(i) < table->field_count) field.length_bit = table->fields[i].length_bit;
    }
    fields.push_back(field);
  }
}

namespace {

// A field of a type Zephol only reads, as text: the engine's decoding
// (binary data in hexadecimal, a binary memo as "binary").
QByteArray ReadOnlyText(char type, engine::DbfDialect dialect, const QByteArray& stored) {
  std::string text;
  switch (engine::dbFvalue_stored(type, dialect, stored.constData(), static_cast<int>(stored.size()), &text)) {
    case engine::FieldKind::memo: return QByteArrayLiteral("binary");
    case engine::FieldKind::binary: return QByteArray(text.data(), static_cast<qsizetype>(text.size())).toHex().toUpper();
    default: return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  }
}

}  // namespace

std::vector<RecordField> SplitRecord(const TableLayout& layout, const QByteArray& record) {
  std::vector<RecordField> out;
  if (record.size() < layout.record_length) return out;
  out.reserve(layout.fields.size());
  engine::DBDFORMAT format{};
  engine::dbDformat(layout.head.version, &format);
  // The null and length bits, as the engine reads them.
  const FieldLayout* flags = layout.null_flags >= 0 ? &layout.fields[static_cast<size_t>(layout.null_flags)] : nullptr;
  const auto* flag_bytes = flags ? reinterpret_cast<const uint8_t*>(record.constData() + flags->offset) : nullptr;
  for (const FieldLayout& f : layout.fields) {
    const QByteArray stored = record.mid(f.offset, f.length);
    int length = f.length;
    if (engine::dbFnull_flags_apply(flag_bytes, flags ? flags->length : 0, f.null_bits, stored.constData(), &length)) {
      out.push_back({stored, QByteArray(kNullDisplay)});
      continue;
    }
    out.push_back({stored, engine::dbDtype_read_only(f.type) ? ReadOnlyText(f.type, format.dialect, stored.left(length))
                                                              : FieldToText(f.length, false, f.type, stored)});
  }
  return out;
}

ReadError ReadRecordBytes(const CWorkAreaList& list, long recno, QByteArray* record) {
  engine::DBDDATA* data = list.data_table();
  if (!data || !list.layout.valid) return QStringLiteral("No Database Is Open");
  if (recno < 1 || recno > list.record_count) return QStringLiteral("Record Not Found");
  QByteArray bytes(data->record_length, ' ');
  const int rc = engine::dbDread(data, recno, bytes.data());
  if (rc < 0) return EngineError(list, rc);
  // A record the file ends inside is damage, not blanks.
  if (rc != 0) return QStringLiteral("Reading File: record %1 is cut short").arg(recno);
  *record = bytes;
  return {};
}

ReadError ReadRecord(const CWorkAreaList& list, CFieldList& fields) {
  QByteArray record;
  ReadError error = ReadRecordBytes(list, list.current_record, &record);
  if (!error.isEmpty()) return error;
  const std::vector<RecordField> split = SplitRecord(list.layout, record);
  QByteArray null_flags;
  for (size_t i = 0; i < split.size() && i < fields.size(); ++i)
    if (fields[i].null_flags) null_flags = split[i].stored;
  for (size_t i = 0; i < split.size() && i < fields.size(); ++i) {
    fields[i].null = NullBit(null_flags, fields[i].null_bit);
    QByteArray memo;
    if (list.layout.fields[i].type == 'M') {
      error = ReadMemoText(list, split[i].stored, &memo);
      if (!error.isEmpty()) return error;
    }
    const CFieldInfo& field = fields[i];
    SetFieldValue(fields, static_cast<int>(i),
                  field.null     ? NullFieldBlank(field)
                  : field.binary ? BinaryFromStored(field.binary, field.dbase7, split[i].stored)
                                 : split[i].display,
                  memo);
    fields[i].stored = split[i].stored;
    fields[i].previous_memo = memo;  // the memo as stored: nothing changed yet
  }
  return {};
}

void BlankRecord(CFieldList& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const CFieldInfo& field = fields[i];
    SetFieldValue(fields, static_cast<int>(i), NullFieldBlank(field), QByteArray());
    fields[i].null = false;
    fields[i].stored.clear();
    fields[i].previous_memo.clear();
  }
}

ReadError LoadCurrentRecord(const CWorkAreaList& list, CFieldList& fields) {
  if (list.current_record > list.record_count) {
    BlankRecord(fields);
    return {};
  }
  return ReadRecord(list, fields);
}

ReadError ReadMemoText(const CWorkAreaList& list, const QByteArray& block_text, QByteArray* text) {
  text->clear();
  engine::DBDDATA* data = list.data_table();
  // Visual FoxPro keeps the block as a 4-byte binary number, others as digits.
  const long block = data && block_text.size() == 4 && engine::dbMbinary_version(data->header.version)
                         ? static_cast<long>(engine::dbBget32le(reinterpret_cast<const uint8_t*>(block_text.constData())))
                         : BlockNumber(block_text);
  if (block < 0) return QStringLiteral("Corrupt memo file");
  if (block == 0 || !data) return {};
  char* buffer = nullptr;
  unsigned size = 0;
  const int rc = engine::dbMfile_read(&data->memo, block, &buffer, &size);
  ReadError error;
  if (rc < 0) error = EngineError(list, rc);
  else if (rc == 0 && buffer) *text = QByteArray(buffer, static_cast<qsizetype>(size));
  // 5: the table has no memo file here; its memos read as empty.
  engine::dbMtext_free(buffer);
  return error;
}

bool IsCurrentDeleted(const CWorkAreaList& list, ReadError* error) {
  QByteArray record;
  const ReadError failed = ReadRecordBytes(list, list.current_record, &record);
  if (error) *error = failed;
  return failed.isEmpty() && !record.isEmpty() && record[0] == '*';
}

}  // namespace zephol::app
