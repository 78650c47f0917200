// CDX locks and change detection, flushing, and the format's routine table.
//
// Readers hold the file's lock byte (lock_place.h) shared, writers hold it
// exclusive. The change counter at byte 8 of the file header (big-endian),
// with the free-list head at 4, tells a process taking a lock whether
// another one changed the file since: then every cached node is dropped.
// Every change raises the counter at 8, and the one at 498 with it, once
// per unlock. A file held alone has no other writer: its first lock in a
// term of being held alone reads the header, later ones need not; and its
// changes, counters included, wait in the held pages until a flush.
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/index/cdx_tree.h"

namespace zephol::engine::cdx {

namespace {

long lock_pos() { return dbIlock_pos(Config::foxpro); }

// The directory first, then the tags.
template <typename F>
int each_tag(DBIINDEX* index, F fn) {
  int rc = 0;
  if (index->directory && fn(index->directory) < 0) rc = -1;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l))
    if (fn(reinterpret_cast<DBTGTAG*>(l)) < 0) rc = -1;
  return rc;
}

// The header check of a lock, once per alone term while the file is held alone.
int changes_check(DBIINDEX* index) {
  CDXFILE* f = file_of(index);
  uint32_t term = dbHalone_term(&index->file);
  if (term != 0 && f->checked_term == term) return 0;
  if (version_check(index) < 0) return -1;
  f->checked_term = term;
  return 0;
}

int release_read_lock(DBIINDEX* index) {
  DBTGTAG* holder = index->read_locked;
  if (!holder) return 0;
  index->read_locked = nullptr;
  holder->locked = 0;
  holder->root = -1;
  return dbHunlock(&index->file, lock_pos(), kIndexLockLength) < 0 ? -1 : 0;
}

// Writes the file header's first 16 bytes and the raised counter.
int file_head_write(DBIINDEX* index) {
  CDXFILE* f = file_of(index);
  if (!f->counter_changed) return 0;
  uint32_t counter = index->change_seen + 1;
  uint32_t version = f->head.version + 1;
  uint8_t head[16];
  uint8_t bytes[4];
  // The file header is the directory's, or in a file without the compound
  // bit its one tag's; the free list is the file's.
  CDXHEAD h = f->head;
  if (index->directory) {
    h.root = static_cast<int32_t>(root_pos(index->directory));
  } else if (DBTGTAG* tag = dbIfirst_tag(index)) {
    h = state_of(tag)->head;
    h.root = static_cast<int32_t>(root_pos(tag));
    h.free_list = f->head.free_list;
  }
  h.version = version;
  if (h.root < 0) return -1;
  f->head.root = h.root;
  dbBcdx_head_write16(head, &h);
  dbBput32le(bytes, counter);
  if (file_write(index, 0, head, 16, WriteOrder::header) < 0 || file_write(index, kCdxHCounter, bytes, 4, WriteOrder::header) < 0)
    return -1;
  f->head.counter = counter;
  f->head.version = version;
  if (!index->directory)
    if (DBTGTAG* tag = dbIfirst_tag(index)) state_of(tag)->head.version = version;
  index->change_seen = counter;
  f->counter_changed = 0;
  return 0;
}

}  // namespace

int version_check(DBIINDEX* index) {
  CDXFILE* f = file_of(index);
  // A file being created has no header yet.
  if (f->created) return 0;
  uint8_t image[kCdxNodeSize];
  if (file_read(index, 0, image, sizeof image) < 0) return -1;
  CDXHEAD head;
  dbBcdx_head_read(image, &head);
  if (head.version == f->head.version && head.free_list == f->head.free_list && head.counter == index->change_seen)
    return 0;
  index->change_seen = head.counter;
  f->head.root = head.root;
  f->head.free_list = head.free_list;
  f->head.counter = head.counter;
  f->head.version = head.version;
  if (!index->directory)
    if (DBTGTAG* tag = dbIfirst_tag(index)) state_of(tag)->head.version = head.version;
  index->file_length = dbHlength(&index->file);
  if (index->file_length < 0) return -1;
  int rc = each_tag(index, [](DBTGTAG* tag) {
    tag->root = -1;
    return blocks_drop(tag);
  });
  if (rc < 0) return dbUerror(index->code, e_result, "dbIversion_check()", nullptr);
  return index->directory ? directory_refresh(index) : 0;
}

int lock_tag(DBTGTAG* tag) {
  DBIINDEX* index = tag->index;
  if (index->file_locked || index->read_locked == tag) return 0;
  if (release_read_lock(index) < 0) return -1;
  int r = dbHlock_mode(&index->file, lock_pos(), kIndexLockLength, 0);
  if (r != 0) return r;
  index->read_locked = tag;
  tag->locked = 1;
  if (changes_check(index) < 0) {
    release_read_lock(index);
    return -1;
  }
  return 0;
}

int lock_index(DBIINDEX* index) {
  if (index->file_locked) return 0;
  if (release_read_lock(index) < 0) return -1;
  int r = dbHlock(&index->file, lock_pos(), kIndexLockLength);
  if (r != 0) return r;
  index->file_locked = 1;
  index->all_locked = 1;
  if (changes_check(index) < 0) {
    index->file_locked = 0;
    index->all_locked = 0;
    dbHunlock(&index->file, lock_pos(), kIndexLockLength);
    return -1;
  }
  return 0;
}

namespace {

// Hands the tag's changed nodes and header, and the file header with the
// raised counter, to the file (held back while it is held alone).
int stage(DBTGTAG* tag) {
  if (blocks_flush(tag) < 0) return -1;
  if (tag->header_changed && !state_of(tag)->is_directory && head_write(tag) < 0) return -1;
  return file_head_write(tag->index);
}

}  // namespace

int flush(DBTGTAG* tag) {
  if (stage(tag) < 0) return -1;
  return held_write(tag->index);
}

int unlock_index(DBIINDEX* index) {
  int rc = each_tag(index, stage);
  if (file_head_write(index) < 0) rc = -1;
  if (rc < 0) return -1;
  if (index->file_locked) {
    if (dbHunlock(&index->file, lock_pos(), kIndexLockLength) < 0) return -1;
    index->file_locked = 0;
    index->all_locked = 0;
  }
  return release_read_lock(index);
}

const DBIFORMAT kFormat = {
    "CDX", lock_tag, lock_index, unlock_index, seek, top, bottom, skip, recno, key, find,
    insert, remove_current, flush, close_index, reindex_index, recno_ahead, nullptr, Config::foxpro,
};

}  // namespace zephol::engine::cdx

namespace zephol::engine {

int dbIversion_check(DBIINDEX* index) { return cdx::version_check(index); }

}  // namespace zephol::engine
