// The tag operations both index formats share: records from the pools,
// selection, navigation, adding and removing keys with their unique codes,
// the locks in the table's index order, and closing.
#include <cstring>
#include <string>

#include "engine/core/field.h"
#include "engine/core/hooks.h"
#include "engine/index/index.h"

namespace zephol::engine {

namespace {

bool in_error(const DBCCODE* code) { return code->error_code < 0; }

DBIINDEX* as_index(DBLLINK* l) { return reinterpret_cast<DBIINDEX*>(l); }
DBTGTAG* as_tag(DBLLINK* l) { return reinterpret_cast<DBTGTAG*>(l); }

const char* group_name(const DBIINDEX* index) { return index->group_file.handle >= 0 ? index->group_file.name : nullptr; }

// Pools of the context, created on first use.
DBYPOOL* pool_of(DBCCODE* code, DBYPOOL** pool, int first, int size, int more) {
  if (!*pool) *pool = dbYcreate(code->config, first, size, more, 0);
  return *pool;
}

void* take(DBCCODE* code, DBYPOOL** pool, int first, int size, int more) {
  void* unit = dbYalloc(pool_of(code, pool, first, size, more));
  if (!unit) {
    dbUerror(code, e_memory, nullptr);
    return nullptr;
  }
  std::memset(unit, 0, static_cast<size_t>(size));
  return unit;
}

DBTGTAG* checked(DBTGTAG* tag, const char* where) {
  if (!tag || !tag->index) dbUsevere(Config::clipper, e_parm, where, nullptr);
  return tag;
}

// The tag's lock before an operation: 0, r_locked or -1.
int prepare(DBTGTAG* tag, const char* where) {
  checked(tag, where);
  if (in_error(tag->code)) return -1;
  return tag->index->format->lock_tag(tag);
}

// The lock before a key change: the index's files locked for changing
// (a read lock is given up first, and the tree is read again under the
// write lock when another process changed it meanwhile). 0, r_locked or -1.
int prepare_change(DBTGTAG* tag, const char* where) {
  checked(tag, where);
  if (in_error(tag->code)) return -1;
  DBIINDEX* index = tag->index;
  if (index->all_locked) return 0;
  if (dbIunlock(index) != 0) return -1;
  return index->format->lock_index(index);
}

}  // namespace

// ---- Records ------------------------------------------------------------------

void dbIbase_name(char out[11], const char* name) {
  const char* file = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') file = p + 1;
  const char* dot = std::strrchr(file, '.');
  size_t n = dot ? static_cast<size_t>(dot - file) : std::strlen(file);
  if (n > 10) n = 10;
  std::memcpy(out, file, n);
  out[n] = '\0';
  dbUupper(out);
}

DBIINDEX* dbIindex_new(DBDDATA* data, const char* name, const DBIFORMAT* format) {
  DBCCODE* code = data->code;
  auto* index = static_cast<DBIINDEX*>(
      take(code, &code->index_pool, code->index_pool_first, sizeof(DBIINDEX), code->index_pool_more));
  if (!index) return nullptr;
  index->data = data;
  index->code = code;
  index->format = format;
  index->group_file.handle = -1;
  index->file.handle = -1;
  dbIbase_name(index->name, name);
  index->block_pool = dbYcreate(code->config, code->block_pool_first, sizeof(DBBBLOCK), code->block_pool_more, 0);
  if (!index->block_pool) {
    dbUerror(code, e_memory, nullptr);
    dbYfree(code->index_pool, index);
    return nullptr;
  }
  return index;
}

void dbIindex_free(DBIINDEX* index) {
  DBCCODE* code = index->code;
  if (index->block_pool) dbYrelease(index->block_pool);
  dbYfree(code->index_pool, index);
}

DBTGTAG* dbTgtag_new(DBCCODE* code) {
  auto* tag = static_cast<DBTGTAG*>(take(code, &code->tag_pool, code->tag_pool_first, sizeof(DBTGTAG), code->tag_pool_more));
  if (!tag) return nullptr;
  tag->code = code;
  tag->file.handle = -1;
  tag->root = -1;
  tag->lock_pos = dbIlock_pos(code->config);
  return tag;
}

void dbTgtag_free(DBCCODE* code, DBTGTAG* tag) { dbYfree(code->tag_pool, tag); }

// ---- Selection ------------------------------------------------------------------

void dbDtag_select(DBDDATA* data, DBTGTAG* tag) {
  if (!tag) {
    data->index_list.selected = nullptr;
    return;
  }
  if (!tag->index || tag->index->data != data) dbUsevere(data->code->config, e_parm, "dbDtag_select()", nullptr);
  data->index_list.selected = &tag->index->link;
  tag->index->tags.selected = &tag->link;
}

DBTGTAG* dbDtag_selected(DBDDATA* data) {
  if (!data->index_list.selected) return nullptr;
  DBIINDEX* index = as_index(data->index_list.selected);
  return index->tags.selected ? as_tag(index->tags.selected) : nullptr;
}

DBTGTAG* dbDtag_next(DBDDATA* data, DBTGTAG* prev) {
  DBLLINK* il;
  if (prev) {
    if (DBLLINK* next = dbLnext(&prev->index->tags, &prev->link)) return as_tag(next);
    il = dbLnext(&data->index_list, &prev->index->link);
  } else {
    il = dbLfirst(&data->index_list);
  }
  for (; il; il = dbLnext(&data->index_list, il))
    if (DBLLINK* first = dbLfirst(&as_index(il)->tags)) return as_tag(first);
  return nullptr;
}

DBIINDEX* dbDindex(DBDDATA* data, const char* name) {
  if (!name) return nullptr;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') return nullptr;
  char wanted[11];
  dbIbase_name(wanted, name);
  for (DBLLINK* l = dbLfirst(&data->index_list); l; l = dbLnext(&data->index_list, l))
    if (std::strcmp(as_index(l)->name, wanted) == 0) return as_index(l);
  return nullptr;
}

DBTGTAG* dbIfirst_tag(DBIINDEX* index) {
  DBLLINK* l = index ? dbLfirst(&index->tags) : nullptr;
  return l ? as_tag(l) : nullptr;
}

const char* dbTgfile_name(const DBTGTAG* tag) {
  const DBHFILE& file = tag->file.handle >= 0 ? tag->file : tag->index->file;
  return file.name ? file.name : tag->index->name;
}

int dbTgunique_error(DBTGTAG* tag, const char* doing) {
  const char* group = group_name(tag->index);
  if (doing) return dbUerror(tag->code, e_unique, doing, "File Name:", dbTgfile_name(tag), "For tag", tag->name, group, nullptr);
  return dbUerror(tag->code, e_unique, "File Name:", dbTgfile_name(tag), "For tag", tag->name, group, nullptr);
}

// ---- Navigation -------------------------------------------------------------------

int dbTgseek(DBTGTAG* tag, char* key, int len) {
  checked(tag, "dbTgseek()");
  DBCCODE* code = tag->code;
  if (in_error(code)) return -1;
  if (!key || len < 0) dbUsevere(code->config, e_parm, "dbTgseek()", nullptr);
  // A character text longer than the key is sought cut to the key's length.
  if (tag->key_type == 'C' && len > tag->key_length) len = tag->key_length;
  char form[kIndexKeyMax + 8];
  int n = tag->convert(tag, key, len, form);
  if (n < 0) {
    if (!in_error(code)) dbUerror(code, e_parm, "dbTgseek()", nullptr);
    return -1;
  }
  if (n == len) std::memcpy(key, form, static_cast<size_t>(n));
  int rc = tag->index->format->lock_tag(tag);
  if (rc != 0) return rc;
  // Only character keys seek by a prefix.
  if (tag->key_type == 'C' ? n > tag->key_length : n != tag->key_length)
    dbUsevere(code->config, e_parm, "dbTgseek()", nullptr);
  return tag->index->format->seek(tag, form, n);
}

void dbTgdate_text(DBCCODE* code, const char* text, int len, char out[8]) {
  int n = 0;
  while (n < len && text[n]) ++n;
  const char* picture = code->date_format;
  bool in_picture = n == static_cast<int>(std::strlen(picture));
  bool separated = false;
  for (int i = 0; in_picture && i < n; ++i) {
    char p = picture[i];
    if (p == 'C' || p == 'Y' || p == 'M' || p == 'D') {
      in_picture = (text[i] >= '0' && text[i] <= '9') || text[i] == ' ';
    } else {
      in_picture = text[i] == p;
      separated = true;
    }
  }
  if (in_picture && separated) {
    std::string copy(text, static_cast<size_t>(n));
    dbAinit(out, copy.c_str(), picture);
    // A two-digit year is placed in the hundred years from 50 years before
    // the current one, as the application reads typed dates.
    if (!std::strchr(picture, 'C') && out[2] >= '0' && out[2] <= '9' && out[3] >= '0' && out[3] <= '9') {
      int first = dbHooks().local_time().year - 50;
      int yy = (out[2] - '0') * 10 + (out[3] - '0');
      int year = first + ((yy - first) % 100 + 100) % 100;
      out[0] = static_cast<char>('0' + year / 1000 % 10);
      out[1] = static_cast<char>('0' + year / 100 % 10);
    }
    return;
  }
  if (n > 8) n = 8;
  std::memcpy(out, text, static_cast<size_t>(n));
  std::memset(out + n, ' ', static_cast<size_t>(8 - n));
}

int dbTgtop(DBTGTAG* tag) {
  int rc = prepare(tag, "dbTgtop()");
  return rc ? rc : tag->index->format->top(tag);
}

int dbTgbottom(DBTGTAG* tag) {
  int rc = prepare(tag, "dbTgbottom()");
  return rc ? rc : tag->index->format->bottom(tag);
}

long dbTgskip(DBTGTAG* tag, long n) {
  if (prepare(tag, "dbTgskip()") != 0) return -n;
  const DBIFORMAT* f = tag->index->format;
  if (tag->path.count == 0 && f->top(tag) != 0) return -n;
  long moved = f->skip(tag, n);
  // A walk reads each key's record: the one a few keys on is fetched ahead,
  // so its memory arrives while this one is used.
  DBDDATA* data = tag->index->data;
  if (moved == n && n != 0 && data && dbHheld_alone(&data->file)) {
    const long way = n > 0 ? 1 : -1;
    // Just into a new leaf, or turned round, none of the keys ahead was
    // fetched yet; else the walk moved |n| keys into those fetched.
    const long page = tag->path.last ? reinterpret_cast<const DBBBLOCK*>(tag->path.last)->page_no : 0;
    long fetched = page == tag->walk_page ? tag->walk_fetched * way - n * way : 0;
    if (fetched < kWalkAhead) {
      // Up to kWalkAhead + kWalkGroup - 1 keys ahead, a group at a time.
      for (long k = fetched < 0 ? 1 : fetched + 1; k < kWalkAhead + kWalkGroup; ++k) {
        long ahead = f->recno_ahead(tag, static_cast<int>(way * k));
        if (ahead > 0) dbDprefetch(data, ahead);
      }
      fetched = kWalkAhead + kWalkGroup - 1;
    }
    tag->walk_page = page;
    tag->walk_fetched = fetched * way;
  }
  return moved;
}

long dbTgrecno(DBTGTAG* tag) {
  checked(tag, "dbTgrecno()");
  if (in_error(tag->code)) return -1;
  return tag->index->format->recno(tag);
}

const char* dbTgkey(DBTGTAG* tag) {
  checked(tag, "dbTgkey()");
  if (in_error(tag->code)) return nullptr;
  return tag->index->format->key(tag);
}

int dbTgfind(DBTGTAG* tag, const char* key, long recno) {
  int rc = prepare(tag, "dbTgfind()");
  return rc ? rc : tag->index->format->find(tag, key, recno);
}

// ---- Key maintenance ------------------------------------------------------------------

int dbTgadd(DBTGTAG* tag, const char* key, long recno) {
  int rc = prepare_change(tag, "dbTgadd()");
  if (rc != 0) return rc;
  if (!key || recno <= 0) dbUsevere(tag->code->config, e_parm, "dbTgadd()", nullptr);
  const DBIFORMAT* f = tag->index->format;
  rc = f->find(tag, key, recno);
  if (rc < 0) return -1;
  // A record never has two entries in one tag.
  if (rc == 0) return dbTgunique_error(tag);
  if (rc == 1 && tag->unique) {
    switch (tag->unique_code) {
      case e_unique:
        return dbTgunique_error(tag);
      case r_unique:
      case r_unique_continue:
        return tag->unique_code;
      default:
        break;
    }
  }
  return f->insert(tag, key, recno);
}

int dbTgadd_calc(DBTGTAG* tag, long recno) {
  checked(tag, "dbTgadd_calc()");
  if (in_error(tag->code)) return -1;
  char key[kIndexKeyMax + 8];
  if (dbTgkey_calc(tag, key, "dbTgadd_calc()") != 0) return -1;
  return dbTgadd(tag, key, recno);
}

int dbTgremove(DBTGTAG* tag, const char* key, long recno) {
  int rc = prepare_change(tag, "dbTgremove()");
  if (rc != 0) return rc;
  const DBIFORMAT* f = tag->index->format;
  rc = f->find(tag, key, recno);
  if (rc < 0) return -1;
  if (rc != 0) return r_not_found;
  return f->remove_current(tag);
}

int dbTgremove_calc(DBTGTAG* tag, long recno) {
  checked(tag, "dbTgremove_calc()");
  if (in_error(tag->code)) return -1;
  char key[kIndexKeyMax + 8];
  if (dbTgkey_calc(tag, key, "dbTgremove_calc()") != 0) return -1;
  return dbTgremove(tag, key, recno);
}

int dbTgflush(DBTGTAG* tag) {
  checked(tag, "dbTgflush()");
  if (in_error(tag->code)) return -1;
  return tag->index->format->flush(tag);
}

// ---- Locks ---------------------------------------------------------------------------------

void dbIcheck_lock_order(DBIINDEX* index) {
  DBLLIST* list = &index->data->index_list;
  for (DBLLINK* l = dbLnext(list, &index->link); l; l = dbLnext(list, l)) {
    DBIINDEX* later = as_index(l);
    if (later->all_locked || later->locked_tag || later->file_locked)
      dbUsevere(index->code->config, e_result, "Locking index could create deadlock.", "Incorrect index file locking order.",
                group_name(index), nullptr);
  }
}

int dbIlock(DBIINDEX* index) {
  if (in_error(index->code)) return -1;
  if (index->all_locked) return 0;
  if (dbIunlock(index) != 0) return -1;
  dbIcheck_lock_order(index);
  return index->format->lock_index(index);
}

int dbIunlock(DBIINDEX* index) {
  if (in_error(index->code)) return -1;
  return index->format->unlock_index(index);
}

int dbDlock_indexes(DBDDATA* data) {
  if (dbDindexes_writable(data) != 0) return -1;
  DBLLIST* list = &data->index_list;
  DBLLINK* from = dbLfirst(list);
  while (from && as_index(from)->all_locked) from = dbLnext(list, from);
  for (DBLLINK* l = from; l; l = dbLnext(list, l))
    if (dbIunlock(as_index(l)) != 0) return -1;
  for (DBLLINK* l = from; l; l = dbLnext(list, l)) {
    int rc = dbIlock(as_index(l));
    if (rc != 0) return rc;
  }
  return 0;
}

int dbDlock_indexes_among(DBDDATA* data, uint64_t wanted) {
  DBLLIST* list = &data->index_list;
  // Those before the first wanted one not yet locked keep their locks; from
  // it on every lock goes, and the wanted ones are taken again in order.
  DBLLINK* from = dbLfirst(list);
  int at = 0;
  for (; from && (!(wanted >> at & 1) || as_index(from)->all_locked); from = dbLnext(list, from)) ++at;
  for (DBLLINK* l = from; l; l = dbLnext(list, l))
    if (dbIunlock(as_index(l)) != 0) return -1;
  for (DBLLINK* l = from; l; l = dbLnext(list, l), ++at) {
    if (!(wanted >> at & 1)) continue;
    int rc = dbIlock(as_index(l));
    if (rc != 0) return rc;
  }
  return 0;
}

int dbDunlock_indexes(DBDDATA* data) {
  if (in_error(data->code)) return -1;
  for (DBLLINK* l = dbLfirst(&data->index_list); l; l = dbLnext(&data->index_list, l))
    if (dbIunlock(as_index(l)) != 0) return -1;
  return 0;
}

int dbDflush_indexes(DBDDATA* data) {
  if (in_error(data->code)) return -1;
  for (DBTGTAG* tag = dbDtag_next(data, nullptr); tag; tag = dbDtag_next(data, tag))
    if (dbTgflush(tag) != 0) return -1;
  return 0;
}

// ---- Closing --------------------------------------------------------------------------------

int dbIreindex(DBIINDEX* index, const DBIPROGRESS* progress) {
  if (!index) dbUsevere(Config::clipper, e_parm, "dbIreindex()", nullptr);
  if (in_error(index->code)) return -1;
  return index->format->reindex(index, progress);
}

int dbIclose(DBIINDEX* index) {
  if (!index) dbUsevere(Config::clipper, e_parm, "dbIclose()", nullptr);
  DBCCODE* code = index->code;
  DBDDATA* data = index->data;
  int remembered = code->error_code;
  int lock_wait = code->lock_wait;
  int last = 0;
  code->error_code = 0;
  code->lock_wait = 1;
  // Every step runs; a failing one keeps its error and clears the state.
  auto step = [&](int rc) {
    if (rc >= 0 && code->error_code >= 0) return;
    if (!last) last = code->error_code < 0 ? code->error_code : rc;
    code->error_code = 0;
  };
  if (data->record_changed && data->current_record > 0) step(dbDflush(data));
  step(dbIunlock(index));
  step(index->format->close(index));
  if (data->index_list.selected == &index->link) data->index_list.selected = nullptr;
  dbLremove(&data->index_list, &index->link);
  dbIindex_free(index);
  dbDlocks_choose(data);
  code->lock_wait = static_cast<int16_t>(lock_wait);
  code->error_code = static_cast<int16_t>(last ? last : remembered);
  return code->error_code;
}

int dbDclose_indexes(DBDDATA* data) {
  int rc = 0;
  while (DBLLINK* l = dbLfirst(&data->index_list)) {
    int r = dbIclose(as_index(l));
    if (r < 0 && rc == 0) rc = r;
  }
  return rc;
}

}  // namespace zephol::engine
