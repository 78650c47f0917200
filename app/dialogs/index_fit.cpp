#include "app/dialogs/index_fit.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>

#include "app/data/work_area.h"
#include "app/dialogs/expression_check.h"
#include "app/platform/codepage.h"
#include "app/platform/prompts.h"
#include "engine/core/bytes.h"
#include "engine/index/ntx_format.h"
#include "engine/index/repair.h"

namespace zephol::app {

namespace {

// The longest expression the check compiles (what an index made here holds).
constexpr size_t kLongestCheckedText = 220;

QString Title(const QString& path) { return QFileInfo(path).fileName().toUpper(); }

QString Decode(const char* text) { return FromWindows1252(text, static_cast<qsizetype>(std::strlen(text))); }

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
  engine::DBDDATA* table = list.table(config);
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
  std::vector<engine::DBISTORED> stored(64);
  const QByteArray name = QFile::encodeName(path);
  const int n = engine::dbIstored_tags(config, name.constData(), stored.data(), static_cast<int>(stored.size()));
  for (int i = 0; i < n; ++i) {
    const engine::DBISTORED& tag = stored[static_cast<size_t>(i)];
    // Longer texts than this program writes are another program's to judge.
    if (std::strlen(tag.expression) > kLongestCheckedText || std::strlen(tag.filter) > kLongestCheckedText) continue;
    const QString expression = Decode(tag.expression);
    const ExpressionProblem key = CheckExpression(table, QByteArray(tag.expression), ExpressionRole::key);
    const ExpressionProblem filter = CheckExpression(table, QByteArray(tag.filter), ExpressionRole::filter);
    QString why;
    if (!key.ok())
      why = QStringLiteral("its key expression %1 cannot be evaluated on %2 (%3)")
                .arg(expression, owner, key.Text().replace(QLatin1Char('\n'), QStringLiteral(": ")));
    else if (!filter.ok())
      why = QStringLiteral("its FOR condition %1 cannot be evaluated on %2 (%3)")
                .arg(Decode(tag.filter), owner, filter.Text().replace(QLatin1Char('\n'), QStringLiteral(": ")));
    else if (ntx && page.size() >= engine::kNtxPageSize) {
      engine::DBTGHEADER header{};
      engine::dbNtx_header_decode(reinterpret_cast<const uint8_t*>(page.constData()), &header);
      // A header that contradicts itself is damage; a sound one whose key
      // length differs from the key's here was built over another table.
      const int stored_length = header.key_length;
      if (engine::dbNtx_header_valid(&header) && stored_length != key.key_length)
        why = QStringLiteral("its keys are %1 characters long, but its key expression %2 gives keys of %3 "
                             "characters on %4")
                  .arg(stored_length)
                  .arg(expression)
                  .arg(key.key_length)
                  .arg(owner);
    }
    if (!why.isEmpty())
      return QStringLiteral("The index %1 does not belong to the table %2: %3. It is not opened, and the file is "
                            "left as it is.")
          .arg(index, owner, why);
  }
  return {};
}

bool RefuseMismatchedIndex(QWidget* owner, CWorkAreaList& list, const QString& path, engine::Config config) {
  const QString why = IndexMismatch(list, path, config);
  if (why.isEmpty()) return false;
  UserPrompts().MessageBox(owner, why, QStringLiteral("Index Refused"), MB_OK | MB_ICONEXCLAMATION);
  return true;
}

}  // namespace zephol::app
