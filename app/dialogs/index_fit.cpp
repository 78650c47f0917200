#include "app/dialogs/index_fit.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "app/data/work_area.h"
#include "app/platform/codepage.h"
#include "app/platform/prompts.h"
#include "engine/core/bytes.h"
#include "engine/index/ntx_format.h"
#include "engine/index/index_fit.h"

namespace zephol::app {

namespace {

QString Title(const QString& path) { return QFileInfo(path).fileName().toUpper(); }

// The NTX forms this program cannot keep: the reason, or empty.
QString NtxFormNotKept(const QByteArray& page) {
  if (page.size() < engine::kNtxPageSize) return {};
  const auto* b = reinterpret_cast<const uint8_t*>(page.constData());
  if (engine::dbBget16le(b) == engine::kNtxSignatureFor) return QStringLiteral("it has a FOR condition");
  if (b[engine::kNtxDescendPos] != 0) return QStringLiteral("its keys are in descending order");
  return {};
}

}  // namespace

QString IndexMismatch(CWorkAreaList& list, const QString& path, engine::Config config) {
  engine::DBDDATA* table = list.data_table();
  if (!table) return {};
  const QString index = Title(path), owner = Title(list.path);
  const bool ntx = config == engine::Config::clipper;
  QByteArray page;
  if (ntx) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) page = file.read(engine::kNtxPageSize);
    const QString form = NtxFormNotKept(page);
    if (!form.isEmpty())
      return QStringLiteral("The index %1 cannot be opened: %2, which NTX indexes opened here do not keep yet. "
                            "The file is left as it is.")
          .arg(index, form);
  }
  const QByteArray name = QFile::encodeName(path);
  // The reason quotes the index's expressions, the table's text: it is read
  // in the table's code page, the table's name with it where that can be.
  QString refused;
  QByteArray table_name = list.codepage.Bytes(owner, &refused);
  if (!refused.isEmpty()) table_name = "this table";
  const std::string why = engine::dbIforeign(table, name.constData(), table_name.constData());
  if (!why.empty())
    return QStringLiteral("The index %1 does not belong to the table %2: %3. It is not opened, and the file is "
                          "left as it is.")
        .arg(index, owner, list.codepage.Text(why.data(), static_cast<qsizetype>(why.size())));
  return {};
}

bool RefuseMismatchedIndex(QWidget* owner, CWorkAreaList& list, const QString& path, engine::Config config) {
  const QString why = IndexMismatch(list, path, config);
  if (why.isEmpty()) return false;
  UserPrompts().MessageBox(owner, why, QStringLiteral("Index Refused"), MB_OK | MB_ICONEXCLAMATION);
  return true;
}

}  // namespace zephol::app
