#include "app/data/codepage_mark.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/data/work_area.h"
#include "engine/core/codepage.h"

namespace zephol::app {

namespace {
constexpr off_t kDriverAt = 29;
}

QString WriteCodepageMark(const CWorkArea& area, int codepage) {
  if (!area.read_only.isEmpty()) return area.read_only;
  const uint8_t driver = engine::dbUcodepage_driver(codepage);
  const QString name = QString::fromStdString(engine::dbUcodepage_name(codepage));
  if (!driver) return QStringLiteral("No language driver byte names %1; the header is left as it is").arg(name);
  // One byte, in place: other programs rewrite the count and date bytes, never this one.
  if (::pwrite(area.handle, &driver, 1, kDriverAt) != 1)
    return QStringLiteral("The code page could not be written into %1: %2")
        .arg(area.file_title, QString::fromLocal8Bit(std::strerror(errno)));
  return {};
}

}  // namespace zephol::app
