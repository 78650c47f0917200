// The lock places of each scheme (the map is in lock_place.h).
#include "engine/core/lock_place.h"

#include <climits>

#include "engine/core/file.h"

namespace zephol::engine {

namespace {

constexpr long kFoxTagged = 0x7FFFFFFEL;        // tables with a production CDX, and CDX files
constexpr long kFoxTaggedFile = 0x07FFFFFFL;    // their file lock's length, ending below kFoxTagged
constexpr long kFoxPlain = 0x40000000L;         // tables without one
constexpr long kFoxPlainFile = 0x3FFFFFFDL;

}  // namespace

DBDLOCKS dbDlock_places(Config scheme, int production, long header_length, long record_length) {
  if (scheme == Config::clipper) return DBDLOCKS{LOCK_BASE, LOCK_BASE, 1, LOCK_BASE + 1, LOCK_FILE_LENGTH};
  if (production) return DBDLOCKS{kFoxTagged, kFoxTagged, -1, kFoxTagged - kFoxTaggedFile, kFoxTaggedFile};
  return DBDLOCKS{kFoxPlain, kFoxPlain + header_length - record_length, record_length, kFoxPlain + 1, kFoxPlainFile};
}

long dbDlock_record_pos(const DBDLOCKS* locks, long recno) {
  if (recno < 1) return -1;
  long step = locks->record_step;
  if (step > 0 && recno > (LONG_MAX - locks->record_base) / step) return -1;
  long pos = locks->record_base + recno * step;
  return pos >= 0 ? pos : -1;
}

long dbIlock_pos(Config format) { return format == Config::clipper ? LOCK_BASE : kFoxTagged; }

}  // namespace zephol::engine
