#include "app/data/table_model.h"

#include <algorithm>

#include "app/data/field_text.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/platform/codepage.h"
#include "app/platform/painting.h"

namespace zephol::app {

namespace {

// Characters a field takes in the grid.
int DisplayWidth(const FieldLayout& f) {
  switch (f.type) {
    case 'M': return kMemoColumn;
    default: return f.display_width();
  }
}

}  // namespace

QByteArray DateCell(const QByteArray& stored) { return FieldToText(8, false, 'D', stored); }

QByteArray MemoCell(const QByteArray& text, const TableCodepage& codepage) {
  // A line break is never the second byte of a double-byte character.
  qsizetype end = 0;
  const qsizetype most = static_cast<qsizetype>(kMemoColumn) * 4;  // no character takes more bytes
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' && end < most) ++end;
  QByteArray line = codepage.Leading(text.left(end), kMemoColumn);
  // Tabs and other control bytes would break the cell.
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line;
}

int NaturalWidth(const FieldLayout& field) {
  return std::max(static_cast<int>(field.name.size()), DisplayWidth(field)) + 1;
}

CTableModel::CTableModel(CWorkAreaList* list, bool descending, QObject* parent)
    : QAbstractTableModel(parent), list_(list), descending_(descending) {
  font_ = GridFont();
  deleted_font_ = font_;
  deleted_font_.setStrikeOut(true);
  Reload();
}

void CTableModel::Reload() {
  beginResetModel();
  order_ = RowOrder(list_->ControllingTag(), descending_, list_->record_count);
  rows_ = filtered_ ? static_cast<int>(shown_.size()) : std::max<int32_t>(0, list_->record_count);
  window_.clear();
  window_first_ = 0;
  endResetModel();
}

int CTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int CTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1 + static_cast<int>(list_->layout.fields.size());
}

const CTableModel::Row* CTableModel::Fetch(int row) const {
  if (row < 0 || row >= rows_) return nullptr;
  if (row < window_first_ || row >= window_first_ + static_cast<int>(window_.size())) {
    // The window around the row: a page up or down stays in it.
    window_first_ = std::max(0, std::min(row - kRowWindow / 2, rows_ - kRowWindow));
    const int count = std::min(kRowWindow, rows_ - window_first_);
    window_.assign(static_cast<size_t>(count), Row{});
    const size_t fields = list_->layout.fields.size();
    for (int i = 0; i < count; ++i) {
      Row& r = window_[static_cast<size_t>(i)];
      r.recno = filtered_ ? shown_[static_cast<size_t>(window_first_ + i)] : order_.RecordAt(window_first_ + i);
      if (r.recno < 1) break;  // past the end of the controlling tag
      // A record that cannot be read shows as a blank row; the engine has said why.
      if (!ReadRecordBytes(*list_, r.recno, &r.record).isEmpty())
        r.record = QByteArray(static_cast<qsizetype>(std::max<long>(1, list_->layout.record_length)), ' ');
      r.memos.assign(fields, QByteArray());
      r.memo_read.assign(fields, false);
    }
    // Other programs may use the index between two windows.
    order_.EndBatch();
  }
  const Row& r = window_[static_cast<size_t>(row - window_first_)];
  return r.recno < 1 ? nullptr : &r;
}

long CTableModel::RecordAt(int row) const {
  const Row* r = Fetch(row);
  return r ? r->recno : -1;
}

bool CTableModel::IsDeleted(int row) const {
  const Row* r = Fetch(row);
  return r && !r->record.isEmpty() && r->record[0] == '*';
}

QByteArray CTableModel::CellBytes(int row, int column) const {
  const Row* r = Fetch(row);
  if (!r) return {};
  if (column == 0) return IsDeleted(row) ? QByteArray("*") : QByteArray(" ");
  const int field = FieldOf(column);
  const std::vector<RecordField> fields = SplitRecord(list_->layout, r->record);
  if (field < 0 || static_cast<size_t>(field) >= fields.size()) return {};
  const FieldLayout& f = list_->layout.fields[static_cast<size_t>(field)];
  switch (f.type) {
    case 'D': return DateCell(fields[static_cast<size_t>(field)].stored);
    case 'M': {
      const size_t i = static_cast<size_t>(field);
      if (!r->memo_read[i]) {
        // A memo that cannot be read shows an empty cell.
        QByteArray text;
        r->memos[i] =
            ReadMemoText(*list_, fields[i].stored, &text).isEmpty() ? MemoCell(text, list_->codepage) : QByteArray();
        r->memo_read[i] = true;
      }
      return r->memos[i];
    }
    default: return fields[static_cast<size_t>(field)].display;
  }
}

QVariant CTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return list_->codepage.Text(CellBytes(index.row(), index.column()));
    case Qt::FontRole: return IsDeleted(index.row()) ? deleted_font_ : font_;
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default: return {};
  }
}

QVariant CTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::FontRole) return font_;
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  if (orientation == Qt::Vertical) {
    const long recno = RecordAt(section);
    return recno < 1 ? QString() : QString::number(recno);
  }
  if (section == 0) return QString();
  const int field = FieldOf(section);
  if (field < 0 || static_cast<size_t>(field) >= list_->layout.fields.size()) return {};
  return list_->codepage.Text(list_->layout.fields[static_cast<size_t>(field)].name);
}

Qt::ItemFlags CTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  const int field = FieldOf(index.column());
  if (index.isValid() && field >= 0 && static_cast<size_t>(field) < list_->layout.fields.size() &&
      list_->layout.fields[static_cast<size_t>(field)].type != 'M' && list_->read_only.isEmpty())
    flags |= Qt::ItemIsEditable;
  return flags;
}

void CTableModel::RowChanged(int row) {
  window_.clear();
  window_first_ = 0;
  if (row >= 0 && row < rows_) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, std::max(0, row), std::max(0, row));
}

void CTableModel::ShowRecords(std::vector<long> records) {
  shown_ = std::move(records);
  filtered_ = true;
  Reload();
}

void CTableModel::ShowEveryRow() {
  shown_.clear();
  filtered_ = false;
  Reload();
}

}  // namespace zephol::app
