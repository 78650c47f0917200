// Building an NTX file bottom-up: every record's key through the sort, then
// the sorted keys laid into pages in one sequential pass, the header last.
//
// Pages are filled level by level: a leaf takes M keys; the key after a
// full leaf goes up into the branch page of level 1 (with the leaf as its
// left child), and so on up. At the end the right edge is closed: the open
// pages are written with their last child, and when the keys ended just
// after a promotion (the last leaf empty) that last promoted key is held
// back and inserted into the finished tree like any other key.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "engine/core/replace.h"
#include "engine/core/support.h"
#include "engine/expr/expr.h"
#include "engine/index/index_pending.h"
#include "engine/index/ntx_tree.h"
#include "engine/index/sort.h"

namespace zephol::engine::ntx {

namespace {

// One open page per level of the tree being written.
struct Level {
  uint8_t page[kNtxPageSize];
  int count;  // keys in the page
  bool used;  // the page has been set up
};

struct Build {
  DBTGTAG* tag;
  Level* levels;      // levels[0] is the leaf
  int level_count;
  DBHSEQ writer;      // over the index file, from byte 1024
  char* buffer;       // the writer's buffer
  long next_pos;      // position of the next page written
  bool held;          // a key was held back at the end
  char held_key[kIndexKeyMax];
  long held_recno;
};

void setup(const Build& b, Level& l) {
  const DBTGHEADER& h = b.tag->header;
  std::memset(l.page, 0, sizeof l.page);
  int s = dbNtx_slots_start(h.max_keys);
  for (int i = 0; i <= h.max_keys; ++i) dbBput16le(l.page + 2 + 2 * i, static_cast<uint16_t>(s + i * h.entry_length));
  l.count = 0;
  l.used = true;
}

uint8_t* slot(const Build& b, Level& l, int i) {
  const DBTGHEADER& h = b.tag->header;
  return l.page + dbNtx_slots_start(h.max_keys) + i * h.entry_length;
}

void put(const Build& b, Level& l, const char* key, long recno) {
  uint8_t* e = slot(b, l, l.count);
  dbBput32le(e + 4, static_cast<uint32_t>(recno));
  std::memcpy(e + 8, key, static_cast<size_t>(b.tag->header.key_length));
  ++l.count;
}

// Writes the page at the next position: the position, or -1.
long write_page(Build& b, Level& l) {
  dbBput16le(l.page, static_cast<uint16_t>(l.count));
  long pos = b.next_pos;
  if (dbHseq_write(&b.writer, l.page, kNtxPageSize) != 0) return -1;
  b.next_pos += kNtxPageSize;
  return pos;
}

// The leaf is full: it is written, and `key` goes up.
int to_disk(Build& b, const char* key, long recno) {
  long pos = write_page(b, b.levels[0]);
  if (pos < 0) return -1;
  for (int k = 1; k < b.level_count; ++k) {
    Level& l = b.levels[k];
    if (!l.used) setup(b, l);
    dbBput32le(slot(b, l, l.count), static_cast<uint32_t>(pos));
    if (l.count < b.tag->header.max_keys) {
      put(b, l, key, recno);
      return 0;
    }
    if ((pos = write_page(b, l)) < 0) return -1;
    setup(b, l);
  }
  dbUsevere(b.tag->code->config, e_info, "dbRreindex_todisk()", "Too few levels", nullptr);
}

int add(Build& b, const char* key, long recno) {
  Level& leaf = b.levels[0];
  if (!leaf.used) setup(b, leaf);
  if (leaf.count < b.tag->header.max_keys) {
    put(b, leaf, key, recno);
    return 0;
  }
  if (to_disk(b, key, recno) != 0) return -1;
  setup(b, leaf);
  return 0;
}

// Closes the right edge; the root's position, or -1.
long finish(Build& b) {
  Level& leaf = b.levels[0];
  if (!leaf.used) setup(b, leaf);
  long carried;
  int from;
  if (b.level_count < 3 || leaf.count > 0) {
    if ((carried = write_page(b, leaf)) < 0) return -1;
    from = 1;
  } else {
    // The keys ended with a promotion: its key is held back.
    int k = 1;
    while (k < b.level_count && b.levels[k].count == 0) ++k;
    if (k == b.level_count) dbUsevere(b.tag->code->config, e_info, "dbRreindex_finish()", nullptr);
    Level& l = b.levels[k];
    uint8_t* e = slot(b, l, --l.count);
    b.held = true;
    b.held_recno = static_cast<long>(dbBget32le(e + 4));
    std::memcpy(b.held_key, e + 8, static_cast<size_t>(b.tag->header.key_length));
    std::memset(e + 4, 0, static_cast<size_t>(4 + b.tag->header.key_length));
    if (l.count == 0) carried = static_cast<long>(dbBget32le(e));  // the page goes, its one child stays
    else if ((carried = write_page(b, l)) < 0) return -1;
    from = k + 1;
  }
  for (int k = from; k < b.level_count; ++k) {
    Level& l = b.levels[k];
    if (l.count == 0) continue;
    dbBput32le(slot(b, l, l.count), static_cast<uint32_t>(carried));
    if ((carried = write_page(b, l)) < 0) return -1;
  }
  return carried;
}

// Levels of the tree for n keys: the smallest i with M + M^2 + ... + M^i
// >= n, plus one, at least two.
int level_count(long n, int m) {
  int i = 1;
  for (long reach = m, power = m; reach < n; ++i) {
    power = power > LONG_MAX / m ? LONG_MAX : power * m;
    reach = reach > LONG_MAX - power ? LONG_MAX : reach + power;
  }
  return i + 1 < 2 ? 2 : i + 1;
}

// The header page of the file.
void header_page(const DBTGTAG* tag, uint8_t* page) {
  std::memset(page, 0, kNtxPageSize);
  dbNtx_header_encode(&tag->header, page);
  const char* text = tag->expr->source;
  size_t n = std::strlen(text);
  // The text as given, NUL-padded: other programs read every byte up to
  // the first NUL as the expression.
  std::memcpy(page + kNtxExprPos, text, n);
  page[kNtxUniquePos] = tag->unique ? 1 : 0;
  // The flag also where earlier readers of this engine's own files look
  // (beyond every expression text this engine writes).
  dbBput16le(page + 270, static_cast<uint16_t>(tag->unique ? 1 : 0));
}

// Locks every tag file of the index for the build. The file being rebuilt
// needs no version check; the other tags of a group keep theirs, so that
// no page cached before another process changed them is used.
int lock_for_build(DBTGTAG* tag) {
  DBIINDEX* index = tag->index;
  if (index->all_locked) return 0;
  if (dbIunlock(index) != 0) return -1;
  dbIcheck_lock_order(index);
  return lock_index_except(index, tag);
}

// Header fields from one key evaluation. 0 or -1.
int headers_calc(DBTGTAG* tag) {
  DBCCODE* code = tag->code;
  char* result;
  tag->expr->key_width = 0;  // the width comes from the expression again
  int len = dbEkey_blank(tag->expr, &result);
  if (len < 0) return -1;
  char type = static_cast<char>(tag->expr->type);
  if (type != 'C' && type != 'c' && type != 'd') {
    dbUerror(code, e_info, "dbRreindex_tag_headers_calc()", "Invalid key type in index file", nullptr);
    return -1;
  }
  if (len == 0) {
    dbTgempty_key_error(tag, "dbRreindex_tag_headers_calc()");
    return -1;
  }
  int half = dbNtx_half_page(len);
  if (half < 1) {
    dbUerror(code, e_info, "dbRreindex_tag_headers_calc()", "Bad NTX Clipper index file", nullptr);
    return -1;
  }
  tag->key_type = type;
  tag->key_length = static_cast<int16_t>(len);
  tag->key_decimals = static_cast<int16_t>(type == 'c' ? tag->expr->decimals : 0);
  DBTGHEADER& h = tag->header;
  h.signature = kNtxSignature;
  h.version = static_cast<uint16_t>(tag->version_seen + 1);
  h.root = kNtxPageSize;
  h.free_page = 0;
  h.entry_length = static_cast<int16_t>(len + 8);
  h.key_length = static_cast<int16_t>(len);
  h.key_decimals = tag->key_decimals;
  h.half_page = static_cast<int16_t>(half);
  h.max_keys = static_cast<int16_t>(2 * half);
  dbTgfix_number_keys(tag);
  return set_key_routines(tag, "dbRreindex_tag_headers_calc()");
}

// Forgets every cached page unwritten: the file is about to be rewritten.
// Pages held back go out first, so that a build that stops before it writes
// leaves the file as the changes before it left it; the header is read
// again at the next lock.
int forget_pages(DBTGTAG* tag) {
  int rc = write_held(tag);
  set_header_checked(tag, false);
  while (tag->path.last) release_block(tag, reinterpret_cast<DBBBLOCK*>(dbLpop(&tag->path)));
  while (tag->spare.last) release_block(tag, reinterpret_cast<DBBBLOCK*>(dbLpop(&tag->spare)));
  cache_clear(tag);
  tag->root = -1;
  tag->header_changed = 0;
  return rc;
}

// Sorts the keys and writes the pages and the header: 0, r_unique or -1.
int write_tree(DBTGTAG* tag, DBSSORT* sort, long records) {
  DBCCODE* code = tag->code;
  Build b{};
  b.tag = tag;
  b.level_count = level_count(records, tag->header.max_keys);
  b.levels = static_cast<Level*>(dbUalloc(code->config, b.level_count * static_cast<long>(sizeof(Level))));
  // Pages go out sixty at a time (within the engine's block limit; more than
  // any write_buffer_size a context can hold).
  constexpr unsigned size = 60 * kNtxPageSize;
  b.buffer = static_cast<char*>(dbUalloc(code->config, size));
  int rc = 0;
  if (!b.levels || !b.buffer) {
    dbUerror(code, e_memory, "Block Size too Large for Indexing", nullptr);
    rc = -1;
  }
  for (int k = 0; rc == 0 && k < b.level_count; ++k) b.levels[k].used = false, b.levels[k].count = 0;
  if (rc == 0 && dbSget_init(sort) != 0) rc = -1;
  if (rc == 0) {
    b.next_pos = kNtxPageSize;
    dbHseq_write_init(&b.writer, &tag->file, b.next_pos, b.buffer, size);
  }
  DBRFEED feed;
  dbRfeed_init(&feed, sort);
  while (rc == 0) {
    long recno;
    char* key;
    int got = dbRfeed_next(tag, &feed, &recno, &key);
    if (got == 1) break;
    if (got != 0) rc = got < 0 ? -1 : got;
    else if (add(b, key, recno) != 0) rc = -1;
  }
  dbSfree(sort);
  long root = rc == 0 ? finish(b) : -1;
  if (rc == 0 && root < 0) rc = -1;
  if (rc == 0 && dbHseq_flush(&b.writer) != 0) rc = -1;
  if (rc == 0 && dbHlength_set(&tag->file, b.next_pos) != 0) rc = -1;
  if (rc == 0) {
    tag->header.root = root;
    tag->root = root;
    uint8_t page[kNtxPageSize];
    header_page(tag, page);
    if (dbHwrite(&tag->file, 0, page, kNtxPageSize) != 0) rc = -1;
  }
  if (rc == 0 && b.held) {
    // The held-back key is the build's own: the file keeps the version it
    // was written with (already on disk, so the change is not announced
    // again, and its flush ends on that version).
    tag->version_seen = static_cast<uint16_t>(tag->header.version - 2);
    tag->version_written = 1;
    int found = find(tag, b.held_key, b.held_recno);
    if (found < 0 || (found != 0 && insert(tag, b.held_key, b.held_recno) != 0) || flush(tag) != 0) rc = -1;
  }
  if (rc == 0) tag->version_seen = tag->header.version;
  if (b.levels) dbUfree(code->config, b.levels);
  if (b.buffer) dbUfree(code->config, b.buffer);
  return rc;
}

// What a build changes in the tag's record, kept so that a build that
// fails leaves it describing the old file, which stays.
struct Before {
  DBTGHEADER header;
  uint32_t version_seen;
  int16_t key_length;
  int16_t key_decimals;
  char key_type;
};

Before remember(const DBTGTAG* tag) {
  return Before{tag->header, tag->version_seen, tag->key_length, tag->key_decimals, tag->key_type};
}

// The build failed and the old file is the tag's again: what the build
// left in memory goes unwritten, and the old header is read again at the
// next lock.
void restore(DBTGTAG* tag, const Before& b) {
  while (tag->path.last) release_block(tag, reinterpret_cast<DBBBLOCK*>(dbLpop(&tag->path)));
  while (tag->spare.last) release_block(tag, reinterpret_cast<DBBBLOCK*>(dbLpop(&tag->spare)));
  cache_release(tag);
  tag->header = b.header;
  tag->version_seen = b.version_seen;
  tag->key_length = b.key_length;
  tag->key_decimals = b.key_decimals;
  tag->key_type = b.key_type;
  tag->version_written = 0;
  tag->header_changed = 0;
  tag->root = -1;
  set_header_checked(tag, false);
}

// Builds the tag's file from the table. The pages go to a new file beside
// the old one, which takes its name when complete (a file another process
// has open is rebuilt in place under the lock, as the processes sharing it
// expect); *file_changed says whether the tag's file is no longer the old
// one as it was. 0, r_unique or -1.
int rebuild(DBTGTAG* tag, const DBIPROGRESS* progress, long records, bool* file_changed) {
  DBCCODE* code = tag->code;
  if (headers_calc(tag) != 0 || forget_pages(tag) != 0) return -1;
  DBSSORT sort;
  if (dbSinit(&sort, code, tag->key_length, 0) != 0) return -1;
  if (dbRcollect_keys(tag, &sort, progress, 0) != 0) {
    dbSfree(&sort);
    return -1;
  }
  DBHREPLACE replace;
  int started = dbHreplace_start(&tag->file, &replace, 0);
  if (started < 0) {
    dbSfree(&sort);
    return -1;
  }
  *file_changed = started != 0;
  // Pages written in place: the table's mark names the file until they are all written.
  int rc = started != 0 && dbIpending_in_place(tag->index, tag) != 0 ? -1 : 0;
  if (rc == 0) rc = write_tree(tag, &sort, records);
  else dbSfree(&sort);
  if (rc == 0 && write_held(tag) != 0) rc = -1;
  if (rc == 0 && started != 0 && dbHsync(&tag->file) != 0) rc = -1;
  if (dbHreplace_finish(&tag->file, &replace, rc == 0) < 0 && rc == 0) rc = -1;
  if (replace.placed) *file_changed = true;
  if (rc == 0 && dbIpending_done(tag->index->data, tag->file.name) != 0) rc = -1;
  return rc;
}

void release_new_tag(DBTGTAG* tag, bool remove_file) {
  DBCCODE* code = tag->code;
  int16_t saved = code->error_code;
  code->error_code = 0;
  forget_pages(tag);
  cache_release(tag);
  dbEfree(tag->expr);
  char* name = tag->file.name;
  if (tag->file.handle >= 0) {
    if (remove_file && name) ::unlink(name);
    dbHclose(&tag->file);
  }
  dbTgtag_free(code, tag);
  code->error_code = saved;
}

}  // namespace

}  // namespace zephol::engine::ntx

namespace zephol::engine {

int dbTgreindex(DBTGTAG* tag, const DBIPROGRESS* progress) {
  if (!tag || !tag->index) dbUsevere(Config::clipper, e_parm, "dbTgreindex()", nullptr);
  DBCCODE* code = tag->code;
  if (code->error_code < 0) return -1;
  DBIINDEX* index = tag->index;
  DBDDATA* data = index->data;
  if (data->record_changed && data->current_record > 0 && dbDwrite(data, data->current_record) != 0) return -1;
  int rc = ntx::lock_for_build(tag);
  if (rc != 0) return rc;
  long records = dbDreccount(data);
  if (records < 0) {
    dbUerror(code, e_info, "Blocks init. failed", nullptr);
    return -1;
  }
  // Until the new file takes the name the old one is as it was: a build
  // that fails before leaves the tag describing it.
  ntx::Before before = ntx::remember(tag);
  bool file_changed = false;
  rc = ntx::rebuild(tag, progress, records, &file_changed);
  if (rc != 0 && !file_changed) ntx::restore(tag, before);
  return rc;
}

DBTGTAG* dbTgcreate(DBDDATA* data, const DBTGINFO* info, DBIINDEX* group, const DBIPROGRESS* progress) {
  if (!data || !info) dbUsevere(data && data->code ? data->code->config : Config::clipper, e_parm, "dbTgcreate()", nullptr);
  DBCCODE* code = data->code;
  Config config = code->config;
  if ((info->filter && *info->filter) || info->descending)
    dbUsevere(config, e_parm, "For DIZIREDERE/NDX version, filter and descending should be 0", nullptr);
  if (info->unique != 0 && info->unique != e_unique && info->unique != r_unique && info->unique != r_unique_continue)
    dbUsevere(config, e_parm, "dbTgcreate()", "Unique flag data is an unrecognized value.", nullptr);
  if (!info->expression) dbUsevere(config, e_parm, "dbTgcreate()", "Tag expression is missing.", nullptr);
  if (!info->name) dbUsevere(config, e_parm, "dbTgcreate()", nullptr);
  if (code->error_code < 0) return nullptr;
  if (std::strlen(info->expression) > static_cast<size_t>(kNtxExprMax)) {
    dbUerror(code, e_parm, "dbTgcreate()", "Tag expression is longer than 220 characters.", nullptr);
    return nullptr;
  }
  if (data->record_changed && data->current_record > 0 && dbDwrite(data, data->current_record) != 0) return nullptr;

  // The file: the given name (beside the group file, in a group), with the
  // extension NTX in the letter case of the name.
  char name[PATH_MAX];
  size_t dir = group && group->group_file.handle >= 0 ? static_cast<size_t>(dbUname_path(name, sizeof name, group->group_file.name)) : 0;
  if (dir + std::strlen(info->name) + 5 > sizeof name) {
    dbUerror(code, e_create, "File Name:", info->name, nullptr);
    return nullptr;
  }
  std::strcpy(name + dir, info->name);
  dbUname_ext(name, sizeof name, "NTX", 0);
  dbUname_case(name, info->name);

  // Rebuilding a file this context has open would conflict with its locks
  // (and a failed build removes the file).
  if (dbIcheck_name_not_open(data, group, name) != 0) return nullptr;
  DBIINDEX* index = group ? group : dbIindex_new(data, name, &ntx::kFormat);
  if (!index) return nullptr;
  DBTGTAG* tag = dbTgtag_new(code);
  if (!tag) {
    if (!group) dbIindex_free(index);
    return nullptr;
  }
  tag->index = index;
  dbIbase_name(tag->name, name);
  tag->unique = info->unique ? 1 : 0;
  tag->unique_code = info->unique;
  tag->lock_pos = dbIlock_pos(Config::clipper);
  bool built = false;
  // A file that was there stays as it was when the build fails.
  bool existed = ::access(name, F_OK) == 0;
  if (dbHcreate(&tag->file, code, name, 1) == 0 && (tag->file.owner = &data->file, tag->expr = dbEparse_as(data, info->expression, Config::clipper)) != nullptr) {
    dbLadd(&index->tags, &tag->link);
    if (!index->tags.selected) index->tags.selected = &tag->link;
    if (!group) dbLadd(&data->index_list, &index->link);
    dbIregister_table_ops();
    int rc = dbTgreindex(tag, progress);
    built = rc == 0;
    if (!built) {
      // Unlock and unlink what was set up; a file made here goes.
      int16_t saved = code->error_code;
      code->error_code = 0;
      if (!group) {
        dbHunlock(&tag->file, tag->lock_pos, kIndexLockLength);
        dbLremove(&data->index_list, &index->link);
      }
      dbLremove(&index->tags, &tag->link);
      code->error_code = rc == r_unique ? static_cast<int16_t>(r_unique) : saved;
    }
  }
  if (built) {
    dbDlocks_choose(data);
    return tag;
  }
  bool created = tag->file.handle >= 0 && !existed;
  ntx::release_new_tag(tag, created);
  if (!group) dbIindex_free(index);
  return nullptr;
}

}  // namespace zephol::engine
