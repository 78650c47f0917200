// Opening an NTX file, its locks and version check, closing it, and the
// NTX routines table.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/field.h"
#include "engine/core/replace.h"
#include "engine/core/replace.h"
#include "engine/expr/expr.h"
#include "engine/index/index_pending.h"
#include "engine/index/ntx_tree.h"

namespace zephol::engine::ntx {

namespace {

// Binary double keys: equal within 1e-13.
int compare_double(const void* a, const void* b, unsigned) {
  double x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  if (std::fabs(x - y) <= 1e-13) return 0;
  return x < y ? -1 : 1;
}

// Search text to key form. Numbers are written as key text of the full key
// length (whatever their decimals); dates become CCYYMMDD (dbTgdate_text);
// character texts are blank padded to `len`, for a prefix search.
int convert(DBTGTAG* tag, const char* text, int len, char* out) {
  int n = 0;
  while (n < len && text[n]) ++n;
  switch (tag->key_type) {
    case 'c': {
      double value = dbCatof(text, n);
      return dbEkey_number_text(value, out, tag->key_length, tag->key_decimals) == 0 ? tag->key_length : -1;
    }
    case 'F': {
      double value = dbCatof(text, n);
      std::memcpy(out, &value, sizeof value);
      return static_cast<int>(sizeof value);
    }
    case 'd':
      if (tag->key_length != 8) return -1;
      dbTgdate_text(tag->code, text, n, out);
      return 8;
    default:
      if (len > kIndexKeyMax) len = kIndexKeyMax;
      if (n > len) n = len;
      break;
  }
  std::memcpy(out, text, static_cast<size_t>(n));
  std::memset(out + n, ' ', static_cast<size_t>(len - n));
  return len;
}

// The file name to open or create: `name` with the extension NTX added when
// it has none.
bool ntx_name(char* out, size_t size, const char* name) {
  size_t n = std::strlen(name);
  if (n + 5 > size) return false;
  std::memcpy(out, name, n + 1);
  const char* file = out;
  for (const char* p = out; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') file = p + 1;
  if (!std::strchr(file, '.')) std::memcpy(out + n, ".NTX", 5);
  return true;
}

// Re-reads the header fields after a lock; drops cached pages when another
// process changed the file. While the table is held alone nobody else can
// change it: once checked, the header needs no reading again in that term.
int version_check(DBTGTAG* tag) {
  if (header_checked(tag)) return 0;
  // Pages still held back from a term that ended go out before the header is read.
  if (store_fit(tag) != 0) return -1;
  uint8_t raw[kNtxHeaderRead];
  if (dbHread(&tag->file, tag->header_pos, raw, sizeof raw) != 0) return -1;
  DBTGHEADER h;
  dbNtx_header_decode(raw, &h);
  const DBTGHEADER& o = tag->header;
  if (!dbNtx_header_valid(&h) || h.key_length != o.key_length || h.max_keys != o.max_keys)
  {
    dbUerror(tag->code, e_index, tag->file.name, nullptr);
    return -1;
  }
  // Another writer raises the version and writes it with root and free
  // page: any of the three differing means the cached pages are stale.
  bool changed = h.version != tag->version_seen || h.root != o.root || h.free_page != o.free_page;
  if (changed && drop_pages(tag) != 0) return -1;
  tag->header = h;
  tag->version_seen = h.version;
  tag->root = h.root;
  tag->header_changed = 0;
  tag->reserved_end = 0;
  set_header_checked(tag, dbHheld_alone(&tag->file) != 0);
  return 0;
}

// Unlocks the tag's file after a failed lock (nothing of it was changed).
void give_back_lock(DBTGTAG* tag) {
  int16_t saved = tag->code->error_code;
  tag->code->error_code = 0;
  if (dbHunlock(&tag->file, tag->lock_pos, kIndexLockLength) == 0) tag->locked = 0;
  tag->code->error_code = saved;
}

void release_tag(DBTGTAG* tag) {
  DBCCODE* code = tag->code;
  cache_release(tag);
  dbEfree(tag->expr);
  dbEfree(tag->filter);
  tag->expr = tag->filter = nullptr;
  if (tag->file.handle >= 0) {
    int saved = code->error_code;
    code->error_code = 0;
    dbHclose(&tag->file);
    code->error_code = static_cast<int16_t>(saved);
  }
  dbTgtag_free(code, tag);
}

}  // namespace

int compare_bytes(const void* a, const void* b, unsigned len) { return bytes_order(a, b, len); }

int set_key_routines(DBTGTAG* tag, const char* where) {
  switch (tag->key_type) {
    case 'C':
    case 'c':
    case 'd':
      tag->compare = compare_bytes;
      break;
    case 'F':
      tag->compare = compare_double;
      break;
    default:
      dbUerror(tag->code, e_info, where, "Invalid key type in index file", tag->file.name, nullptr);
      return -1;
  }
  tag->convert = convert;
  return 0;
}

int lock_tag(DBTGTAG* tag) {
  DBIINDEX* index = tag->index;
  if (index->all_locked || index->locked_tag == tag) return 0;
  if (index->locked_tag && dbIunlock(index) != 0) return -1;
  // Reading takes the file's lock byte shared; changes take it exclusive.
  int rc = dbHlock_mode(&tag->file, tag->lock_pos, kIndexLockLength, 0);
  if (rc != 0) return rc;
  index->locked_tag = tag;
  tag->locked = 1;
  if (version_check(tag) == 0) return 0;
  // A header that no longer fits is not kept locked: the index can still
  // be unlocked and closed.
  give_back_lock(tag);
  index->locked_tag = nullptr;
  return -1;
}

int lock_index(DBIINDEX* index) { return lock_index_except(index, nullptr); }

int lock_index_except(DBIINDEX* index, DBTGTAG* rewritten) {
  int rc = 0;
  DBLLINK* l;
  for (l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<DBTGTAG*>(l);
    if (tag->locked) continue;
    if ((rc = dbHlock(&tag->file, tag->lock_pos, kIndexLockLength)) != 0) break;
    tag->locked = 1;
  }
  if (rc == 0) {
    for (l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l))
      if (reinterpret_cast<DBTGTAG*>(l) != rewritten && version_check(reinterpret_cast<DBTGTAG*>(l)) != 0) break;
    if (!l) {
      index->all_locked = 1;
      return 0;
    }
    rc = -1;
    l = nullptr;  // every tag file is locked: all are given back
  }
  // Give back what this call took.
  for (DBLLINK* m = dbLfirst(&index->tags); m != l; m = dbLnext(&index->tags, m)) give_back_lock(reinterpret_cast<DBTGTAG*>(m));
  return rc;
}

int unlock_index(DBIINDEX* index) {
  int rc = 0;
  auto unlock = [&](DBTGTAG* tag) {
    // Changes are written (or, held alone, held back) before another
    // process may see the file. After a failure the header is checked again.
    if (end_change(tag) != 0) {
      rc = -1;
      set_header_checked(tag, false);
    }
    if (!header_checked(tag)) tag->root = -1;
    if (dbHunlock(&tag->file, tag->lock_pos, kIndexLockLength) == 0) tag->locked = 0;
    else rc = -1;
  };
  if (index->all_locked) {
    if (index->locked_tag) dbUsevere(index->code->config, e_info, "dbIunlock()", "Illegal locking configuration", nullptr);
    for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) unlock(reinterpret_cast<DBTGTAG*>(l));
    if (rc == 0) index->all_locked = 0;
  }
  if (DBTGTAG* tag = index->locked_tag) {
    unlock(tag);
    if (!tag->locked) index->locked_tag = nullptr;
  }
  if (rc != 0) return -1;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<DBTGTAG*>(l);
    if (tag->locked)
      dbUsevere(index->code->config, e_info, "dbIunlock()", "Unexpected empty block", index->group_file.name ? index->group_file.name : "",
                "For tag", tag->name, nullptr);
  }
  return 0;
}

int close_index(DBIINDEX* index) {
  DBCCODE* code = index->code;
  int rc = 0;
  while (DBLLINK* l = index->tags.last) {
    auto* tag = reinterpret_cast<DBTGTAG*>(l);
    if (drop_pages(tag) != 0 && rc == 0) rc = code->error_code < 0 ? code->error_code : -1;
    code->error_code = 0;
    dbLremove(&index->tags, l);
    release_tag(tag);
  }
  return rc;
}

int reindex_index(DBIINDEX* index, const DBIPROGRESS* progress) {
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) {
    int rc = dbTgreindex(reinterpret_cast<DBTGTAG*>(l), progress);
    if (rc != 0) return rc;
  }
  return 0;
}

const DBIFORMAT kFormat = {
    "NTX",  lock_tag, lock_index, unlock_index, seek,           top,   bottom,       skip,
    recno,  key,      find,       insert,       remove_current, flush, close_index,  reindex_index,
    recno_ahead, warm,   Config::clipper,
};

// Opens the tag file and checks its header; on failure the file is closed
// and the tag freed. 0 or -1.
int open_tag(DBTGTAG* tag, DBDDATA* data, const char* file_name, int handle) {
  DBCCODE* code = data->code;
  int rc = handle >= 0 ? dbHopen(&tag->file, code, file_name, 1, handle) : dbHopen_name(&tag->file, code, file_name, 1);
  if (rc != 0) return -1;
  tag->file.owner = &data->file;
  if (dbIcheck_not_open(data, tag->index, tag->file.handle, tag->file.name) != 0) return -1;
  // Its keys are for records the table no longer has, or its pages were
  // cut short: only a rebuild uses it.
  if (dbIrefuse_pending(data, tag->file.name) != 0) return -1;
  // What a rebuild killed half way left beside the file goes.
  dbHtemp_sweep(tag->file.name);
  uint8_t page[kNtxPageSize];
  unsigned got = dbHread_part(&tag->file, 0, page, sizeof page);
  if (code->error_code < 0) return -1;
  DBTGHEADER h;
  dbNtx_header_decode(page, &h);
  // A descending index or one with a FOR condition would be corrupted by
  // keys maintained in plain ascending order: refused.
  if (got != sizeof page || !dbNtx_header_valid(&h) || page[kNtxDescendPos] != 0) {
    dbUerror(code, e_index, tag->file.name, nullptr);
    return -1;
  }
  tag->header = h;
  tag->version_seen = h.version;
  tag->header_pos = 0;
  tag->key_length = h.key_length;
  tag->key_decimals = h.key_decimals;
  tag->unique = page[kNtxUniquePos] ? 1 : 0;
  tag->unique_code = tag->unique ? code->default_unique : 0;
  tag->lock_pos = dbIlock_pos(Config::clipper);
  tag->root = -1;
  // A file name longer than a tag name is cut, as every index name is.
  dbIbase_name(tag->name, tag->file.name);

  char text[kNtxExprArea + 1];
  std::memcpy(text, page + kNtxExprPos, kNtxExprArea);
  text[kNtxExprArea] = '\0';
  if (dbIstored_expression_check(code, text, kNtxExprArea, tag->file.name, nullptr) != 0) return -1;
  dbUtrim(text, kNtxExprArea);
  tag->expr = dbEparse_as(data, text, Config::clipper);
  if (!tag->expr) return -1;
  char* result;
  int len = dbEkey_blank(tag->expr, &result);
  if (len < 0) {
    if (code->error_code >= 0) dbUerror(code, e_info, "dbTgopen()", "Error in Key Evaluation", nullptr);
    return -1;
  }
  tag->key_type = static_cast<char>(tag->expr->type);
  if (set_key_routines(tag, "dbTgopen()") != 0) return -1;
  // Numbers and dates have the one length of their key form; a file whose
  // key length differs belongs to another expression or table.
  if (tag->key_type != 'C' && len != tag->key_length) {
    dbUerror(code, e_index, tag->file.name, nullptr);
    return -1;
  }
  dbTgfix_number_keys(tag);
  return 0;
}

}  // namespace zephol::engine::ntx

namespace zephol::engine {

DBTGTAG* dbTgopen(DBDDATA* data, DBIINDEX* group, const char* name, int handle) {
  if (!data || !name) dbUsevere(data && data->code ? data->code->config : Config::clipper, e_parm, "dbIopen()", nullptr);
  DBCCODE* code = data->code;
  auto give_up = [&] {
    if (handle >= 0) ::close(handle);
    return static_cast<DBTGTAG*>(nullptr);
  };
  if (code->error_code < 0) return give_up();
  char file_name[PATH_MAX];
  if (!ntx::ntx_name(file_name, sizeof file_name, name)) {
    dbUerror(code, e_open, "File Name:", name, nullptr);
    return give_up();
  }
  if (handle < 0) dbUname_find(file_name, sizeof file_name);

  DBIINDEX* index = group ? group : dbIindex_new(data, file_name, &ntx::kFormat);
  if (!index) return give_up();
  DBTGTAG* tag = dbTgtag_new(code);
  if (!tag) {
    if (!group) dbIindex_free(index);
    return give_up();
  }
  tag->code = code;
  tag->index = index;
  tag->file.handle = -1;
  if (ntx::open_tag(tag, data, file_name, handle) != 0) {
    ntx::release_tag(tag);
    if (!group) dbIindex_free(index);
    return nullptr;
  }
  dbLadd(&index->tags, &tag->link);
  if (!index->tags.selected) index->tags.selected = &tag->link;
  if (!group) dbLadd(&data->index_list, &index->link);
  dbIregister_table_ops();
  dbDlocks_choose(data);
  return tag;
}

}  // namespace zephol::engine
