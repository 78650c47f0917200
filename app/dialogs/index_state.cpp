#include "app/dialogs/index_state.h"

#include <QFile>

#include "app/platform/codepage.h"

namespace zephol::app {

engine::DBTGINFO TagDescription::Info() const {
  engine::DBTGINFO info{};
  info.name = name.constData();
  info.expression = key.constData();
  info.filter = filter.isEmpty() ? nullptr : filter.constData();
  info.unique = unique;
  info.descending = descending;
  return info;
}

IndexDialogState::Commands IndexDialogState::EnabledCommands() const {
  Commands commands;
  if (open.empty()) return commands;
  commands.reindex = commands.close = commands.done = true;
  commands.add_tag = master_is_foxpro() && !fields.clipper;
  return commands;
}

IndexField IndexDialogState::FirstMissing() const {
  if (fields.file_name.isEmpty()) return IndexField::file_name;
  if (!fields.clipper && fields.tag_name.isEmpty()) return IndexField::tag_name;
  if (fields.key.isEmpty()) return IndexField::key;
  return IndexField::none;
}

QString IndexDialogState::IncompleteMessage(bool add_tag) {
  return add_tag ? QStringLiteral("Fill In Index File Name & Key Expression Then Choose 'Add Tag')")
                 : QStringLiteral("Fill In Index File Name & Key Expression Then Choose 'Create')");
}

QString IndexDialogState::IndexFileName() const {
  const QString extension = fields.clipper ? QStringLiteral(".NTX") : QStringLiteral(".CDX");
  if (fields.file_name.endsWith(extension, Qt::CaseInsensitive)) return fields.file_name;
  return fields.file_name + extension;
}

TagDescription IndexDialogState::Describe(const TableCodepage& codepage, QString* refused) const {
  refused->clear();
  auto stored = [&](const QString& text) { return refused->isEmpty() ? codepage.Bytes(text, refused) : QByteArray(); };
  TagDescription description;
  description.key = stored(fields.key);
  description.unique = fields.unique ? engine::r_unique_continue : 0;
  if (fields.clipper) {
    description.name = QFile::encodeName(IndexFileName());
  } else {
    description.name = stored(fields.tag_name);
    description.filter = stored(fields.filter);
    description.descending = fields.descending ? 1 : 0;
  }
  return refused->isEmpty() ? description : TagDescription{};
}

QString IndexDialogState::NtxOptionProblem() const {
  const bool filter = !fields.filter.trimmed().isEmpty();
  if (!fields.clipper || (!filter && !fields.descending)) return QString();
  const QString what = filter && fields.descending ? QStringLiteral("a Filter Expression or descending order")
                       : filter                     ? QStringLiteral("a Filter Expression")
                                                    : QStringLiteral("descending order");
  const bool both = filter && fields.descending;
  return QStringLiteral("An NTX index cannot keep %1 yet: clear %2, or choose Foxpro for a CDX tag that keeps %3.")
      .arg(what, both ? QStringLiteral("them") : filter ? QStringLiteral("the Filter Expression") : QStringLiteral("Descending"),
           both ? QStringLiteral("them") : QStringLiteral("it"));
}

QString IndexDialogState::TagNameProblem() const {
  if (fields.tag_name == QStringLiteral(" ")) return QStringLiteral("Tag Name Cannot Be Empty");
  const QString name = fields.tag_name.trimmed();
  for (const QString& tag : tags) {
    if (tag.trimmed().compare(name, Qt::CaseInsensitive) == 0) return QStringLiteral("Tag Name Already Exists");
  }
  return QString();
}

QString IndexDialogState::TooManyMessage() { return QStringLiteral("A work area holds at most 14 indexes"); }

std::vector<int> IndexDialogState::OrderWithMaster(int chosen) const {
  std::vector<int> order;
  const int count = static_cast<int>(open.size());
  if (chosen < 0 || chosen >= count) chosen = 0;
  if (count > 0) order.push_back(chosen);
  for (int i = 0; i < count; ++i)
    if (i != chosen) order.push_back(i);
  return order;
}

}  // namespace zephol::app
