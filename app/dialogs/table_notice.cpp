#include "app/dialogs/table_notice.h"

#include "app/data/work_area.h"
#include "app/platform/prompts.h"

namespace zephol::app {

bool RefuseIfReadOnly(QWidget* owner, const CWorkAreaList& list) {
  if (!list.HasCurrent() || list.read_only.isEmpty()) return false;
  UserPrompts().MessageBox(owner,
                           QStringLiteral("%1 may only be read (%2): it is not changed.")
                               .arg(list.file_title.toUpper(), list.read_only),
                           QStringLiteral("Read Only"), MB_OK | MB_ICONEXCLAMATION);
  return true;
}

QString TableAndCount(const CWorkAreaList& list) {
  return QStringLiteral("%1, %2 record%3").arg(list.file_title.toUpper()).arg(list.record_count)
      .arg(list.record_count == 1 ? "" : "s");
}

}  // namespace zephol::app
