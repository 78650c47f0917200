#include "app/data/record_layer.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

#include "app/data/choose_file.h"
#include "app/data/field_text.h"
#include "app/data/work_area.h"
#include "app/platform/cfile.h"
#include "app/platform/prompts.h"
#include "engine/core/bytes.h"
#include "engine/core/support.h"

namespace zephol::app {
namespace {

constexpr int kMemoBlock = 512;
constexpr char kMemoEnd = 0x1A;
// A memo is never longer than this; a DBT without its end mark stops here.
constexpr qsizetype kMemoMax = 16 * 1024 * 1024;
// The NTX header bytes read to check the signature.
constexpr unsigned kNtxHeadBytes = 280;
constexpr uint16_t kNtxSignature = 6;

void ReportOpenFailure(const QString& path, int error) {
  UserPrompts().MessageBox(nullptr, QStringLiteral("Cannot open %1: %2.").arg(path, CFile::ErrorText(error)),
                           QStringLiteral("Open Error: ") + path, MB_OK | MB_ICONEXCLAMATION);
}

// Opens the chosen table into a new current work area. False when it
// could not be opened (reported; nothing is left behind).
struct TypeColumns {
  const char* word;
  QByteArray width;
  QByteArray decimals;
};

TypeColumns ColumnsOf(const RawDescriptor& d) {
  switch (d.type()) {
    case 'N':
    case 'F':  // a float field is stored as decimal text, like N
      return {"Numeric", QByteArray::number(d.byte16()), QByteArray::number(d.byte17())};
    case 'L': return {"Logical", "1", "0"};
    case 'D': return {"Date", "8", "0"};
    case 'M': return {"Memo", "10", "0"};
    default: return {"Character", QByteArray::number(d.width16()), "0"};
  }
}

QString MemoPath(const QString& table_path) {
  QByteArray name = QFile::encodeName(table_path);
  if (name.size() < 3) return {};
  name.chop(3);
  name += "DBT";
  // The memo file may carry any letter case on disk.
  QByteArray buffer = name;
  buffer.resize(name.size() + 1 + 256, '\0');
  engine::dbUname_find(buffer.data(), static_cast<int>(buffer.size()));
  return QFile::decodeName(buffer.constData());
}

long long BlockNumber(const QByteArray& text) {
  long long block = 0;
  qsizetype i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    block = block * 10 + (text[i] - '0');
    if (block > LLONG_MAX / kMemoBlock / 10) return 0;  // beyond any file
  }
  return block;
}

// The record position of the mirror's current record, or -1 when it lies
// outside the table.
long long MarkOffset(CFile& file, long long recno) {
  const DbfHeader header = ReadDbfHeader(file);
  if (!header.complete || recno < 1 || recno > header.record_count) return -1;
  return RecordOffset(header, recno);
}

}  // namespace

bool OpenChosenTable(const ChosenFile& chosen, CWorkAreaList& list) {
  CFile file;
  int error = 0;
  if (!file.Open(chosen.path, CFile::modeReadWrite | CFile::shareDenyNone, &error)) {
    ReportOpenFailure(chosen.path, error);
    return false;
  }
  const DbfHeader header = ReadDbfHeader(file);
  auto area = std::make_unique<CWorkArea>();
  area->handle = file.Detach();
  area->file_title = chosen.title;
  area->path = chosen.path;
  area->record_count = static_cast<int32_t>(std::min<uint32_t>(header.record_count, INT32_MAX));
  area->current_record = 1;
  area->index_position = 0;
  list.SelectWorkArea(list.AddTail(std::move(area)));
  list.ClearIndexSlots();
  // A table the engine refuses is reported by the engine and closed again.
  return list.ReopenCurrent();
}

bool IsDatabaseOpen(const QString& title, const CWorkAreaList& list) { return list.Find(title) != nullptr; }

void OpenDatabase(QWidget* owner, bool ask, CWorkAreaList& list, CFieldList& fields) {
  fields.clear();
  if (ask || !list.HasCurrent()) {
    for (;;) {
      ChosenFile chosen;
      if (!ChooseFile(true, &chosen, owner, 'D')) break;
      if (IsDatabaseOpen(chosen.title, list)) {
        UserPrompts().MessageBox(nullptr, QStringLiteral("File is already open!!"),
                                 QStringLiteral("Open Error: ") + chosen.path, MB_OK | MB_SYSTEMMODAL);
        return;
      }
      if (OpenChosenTable(chosen, list)) break;
    }
  }
  if (list.HasCurrent()) BuildFieldList(list, fields);
}

ChosenIndex ChooseIndexFile(QWidget* owner, CWorkAreaList& list, bool clipper) {
  ChosenFile chosen;
  if (!ChooseFile(true, &chosen, owner, clipper ? 'N' : 'C')) return {};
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
  if (!file.Open(chosen.path, CFile::modeReadWrite | CFile::shareDenyNone, &error)) {
    ReportOpenFailure(chosen.path, error);
    return {};
  }
  if (clipper) {
    uint8_t head[kNtxHeadBytes] = {};
    file.SeekToBegin();
    if (file.Read(head, sizeof head) < 2 || engine::dbBget16le(head) != kNtxSignature) {
      UserPrompts().MessageBox(owner, QStringLiteral("Not A Valid .NTX File"), QStringLiteral("File Open Error"),
                               MB_OK);
      return {};  // the file closes with `file`
    }
  }
  file.SeekToBegin();
  return {chosen.title, QString(), file.Detach(), chosen.path};
}

RawDescriptorList ReadFieldDescriptors(const CWorkAreaList& list) {
  return list.handle >= 0 ? ReadFieldDescriptors(list.handle) : RawDescriptorList{};
}

void BuildFieldList(const CWorkAreaList& list, CFieldList& fields) {
  fields.clear();
  for (const RawDescriptor& d : ReadFieldDescriptors(list)) {
    const TypeColumns columns = ColumnsOf(d);
    CFieldInfo field;
    field.name = d.name();
    field.type_word = columns.word;
    field.width = columns.width;
    field.decimals = columns.decimals;
    fields.push_back(field);
  }
}

std::vector<RecordField> SplitRecord(const RawDescriptorList& descriptors, const QByteArray& record) {
  std::vector<RecordField> out;
  out.reserve(descriptors.size());
  qsizetype offset = 1;
  for (const RawDescriptor& d : descriptors) {
    const int width = d.stored_width();
    // A field reaching past the record (a damaged file) reads as blanks there.
    QByteArray stored = offset < record.size() ? record.mid(offset, width) : QByteArray();
    stored = stored.leftJustified(width, ' ');
    QByteArray display = FieldToText(width, false, d.type(), stored).left(width);
    out.push_back({stored, display});
    offset += width;
  }
  return out;
}

void ReadRecord(const CWorkAreaList& list, CFieldList& fields) {
  const RawDescriptorList descriptors = ReadFieldDescriptors(list);
  CFile file(list.handle);
  const DbfHeader header = ReadDbfHeader(file);
  const QByteArray record = ReadRecordBytes(list.handle, header, list.current_record);
  if (record.isEmpty()) {
    BlankRecord(fields);
    return;
  }
  const std::vector<RecordField> split = SplitRecord(descriptors, record);
  for (size_t i = 0; i < split.size() && i < fields.size(); ++i) {
    const bool memo = descriptors[i].type() == 'M';
    SetFieldValue(fields, static_cast<int>(i), split[i].display,
                  memo ? ReadMemoText(list, split[i].stored) : QByteArray());
    fields[i].stored = split[i].stored;
  }
}

void BlankRecord(CFieldList& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const CFieldInfo& field = fields[i];
    SetFieldValue(fields, static_cast<int>(i),
                  BlankValue(field.type(), field.width_value(), field.decimals_value()), QByteArray());
    fields[i].stored.clear();
  }
}

void LoadCurrentRecord(const CWorkAreaList& list, CFieldList& fields) {
  if (list.current_record > list.record_count) BlankRecord(fields);
  else ReadRecord(list, fields);
}

QByteArray ReadMemoText(const CWorkAreaList& list, const QByteArray& block_text) {
  const long long block = BlockNumber(block_text);
  if (block == 0 || list.path.isEmpty()) return {};
  CFile file;
  if (!file.Open(MemoPath(list.path), CFile::modeRead | CFile::shareDenyNone)) return {};
  if (file.Seek(block * kMemoBlock, CFile::begin) < 0) return {};
  QByteArray text;
  char chunk[kMemoBlock];
  for (;;) {
    const unsigned got = file.Read(chunk, kMemoBlock);
    const char* end = std::find(chunk, chunk + got, kMemoEnd);
    text.append(chunk, end - chunk);
    if (end != chunk + got || got < kMemoBlock || text.size() >= kMemoMax) break;
  }
  return text.left(kMemoMax);
}

bool IsRecordDeleted(int handle, long long recno) {
  CFile file(handle);
  const long long offset = MarkOffset(file, recno);
  char mark = ' ';
  return offset >= 0 && file.Seek(offset, CFile::begin) >= 0 && file.Read(&mark, 1) == 1 && mark == '*';
}

bool SetDeletionMark(int handle, long long recno, bool deleted) {
  if (IsRecordDeleted(handle, recno) == deleted) return false;
  CFile file(handle);
  const long long offset = MarkOffset(file, recno);
  const char mark = deleted ? '*' : ' ';
  return offset >= 0 && file.Seek(offset, CFile::begin) >= 0 && file.Write(&mark, 1);
}

bool IsCurrentDeleted(const CWorkAreaList& list) { return IsRecordDeleted(list.handle, list.current_record); }
void DeleteCurrent(const CWorkAreaList& list) { SetDeletionMark(list.handle, list.current_record, true); }
void RecallCurrent(const CWorkAreaList& list) { SetDeletionMark(list.handle, list.current_record, false); }

}  // namespace zephol::app
