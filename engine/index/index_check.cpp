// The index checker: a tag's tree walked page by page (ntx_check.cpp,
// cdx_check.cpp), and the keys the walk meets matched with the keys of the
// table's records.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/memo.h"
#include "engine/index/cdx_tree.h"
#include "engine/index/check_run.h"
#include "engine/index/ntx_tree.h"

namespace zephol::engine {

namespace check {

namespace {

void line_add(DBCHECKLINE* line, const char* bytes, int n) {
  int room = kCheckLineMax - 1 - line->length;
  if (n > room) n = room;
  if (n <= 0) return;
  std::memcpy(line->text + line->length, bytes, static_cast<size_t>(n));
  line->length += n;
  line->text[line->length] = '\0';
}
void line_add(DBCHECKLINE* line, const char* text) { line_add(line, text, static_cast<int>(std::strlen(text))); }

// The line the next problem of `side` goes into, or null when it is only counted.
DBCHECKLINE* next_line(Run* run, Side side) {
  ++run->out->problems;
  DBCHECKLINE* line = nullptr;
  if (side == Side::tree && run->out->shown < kCheckShown) line = &run->out->lines[run->out->shown++];
  if (side == Side::table && run->table_shown < kCheckShown) line = &run->table_lines[run->table_shown++];
  if (line) {
    line->length = 0;
    line->text[0] = '\0';
  }
  return line;
}

// ---- The table's keys, one group at a time ----

int grow(Run* run, Expected* e) {
  if (e->count < e->capacity) return 0;
  long capacity = e->capacity ? 2 * e->capacity : 64;
  auto* recnos = static_cast<uint32_t*>(std::realloc(e->recnos, static_cast<size_t>(capacity) * sizeof(uint32_t)));
  if (recnos) e->recnos = recnos;
  auto* met = recnos ? static_cast<uint8_t*>(std::realloc(e->met, static_cast<size_t>(capacity))) : nullptr;
  if (met) e->met = met;
  if (!recnos || !met) {
    dbUerror(run->tag->code, e_memory, "Checking index", nullptr);
    return -1;
  }
  e->capacity = capacity;
  return 0;
}

int add_record(Run* run, Expected* e, long recno) {
  if (grow(run, e) != 0) return -1;
  e->recnos[e->count] = static_cast<uint32_t>(recno);
  e->met[e->count] = 0;
  ++e->count;
  return 0;
}

// The next entry of the sort into next_key / next_recno: 0, 1 at the end, -1.
int read_next(Run* run, Expected* e) {
  long recno;
  char* key;
  int got = dbSget(&e->sort, &recno, &key, nullptr);
  if (got != 0) return got;
  std::memcpy(e->next_key, key, static_cast<size_t>(run->key_length));
  e->next_recno = recno;
  e->have_next = true;
  ++e->entries;
  return 0;
}

// The next group: 0 (done set when there is none), -1.
int next_group(Run* run) {
  Expected* e = &run->expected;
  e->count = 0;
  e->matched = 0;
  if (!e->have_next) {
    int got = read_next(run, e);
    if (got != 0) {
      e->done = true;
      return got < 0 ? -1 : 0;
    }
  }
  std::memcpy(e->key, e->next_key, static_cast<size_t>(run->key_length));
  e->have_next = false;
  if (add_record(run, e, e->next_recno) != 0) return -1;
  while (e->by_key) {
    int got = read_next(run, e);
    if (got < 0) return -1;
    if (got != 0) break;
    if (std::memcmp(e->next_key, e->key, static_cast<size_t>(run->key_length)) != 0) break;
    e->have_next = false;
    if (add_record(run, e, e->next_recno) != 0) return -1;
  }
  return 0;
}

// The group's records the walk did not meet are missing; then the next
// group. A unique tag need not hold every key of the table: a key goes when
// the record that put it in changes, though other records still have it.
int missing(Run* run) {
  Expected* e = &run->expected;
  for (long i = 0; i < e->count && !run->tag->unique; ++i) {
    if (e->met[i]) continue;
    char before[64];
    std::snprintf(before, sizeof before, "record %lu: key ", static_cast<unsigned long>(e->recnos[i]));
    note_key(run, Side::table, before, e->key, " missing from the index");
  }
  return next_group(run);
}

// The group's position against (key, recno): < 0 the group comes first.
int group_order(Run* run, const uint8_t* key, long recno) {
  Expected* e = &run->expected;
  int c = std::memcmp(e->key, key, static_cast<size_t>(run->key_length));
  if (c != 0 || e->by_key) return c;
  return static_cast<long>(e->recnos[0]) < recno ? -1 : static_cast<long>(e->recnos[0]) > recno ? 1 : 0;
}

// The index of recno among the group's records, or -1.
long group_find(const Expected* e, long recno) {
  long lo = 0, hi = e->count;
  while (lo < hi) {
    long mid = (lo + hi) / 2;
    if (static_cast<long>(e->recnos[mid]) < recno) lo = mid + 1;
    else hi = mid;
  }
  return lo < e->count && static_cast<long>(e->recnos[lo]) == recno ? lo : -1;
}

void key_count(Run* run) {
  const Expected* e = &run->expected;
  if (run->tag->unique || run->walked == e->entries) return;
  long want = e->entries;
  char text[128];
  std::snprintf(text, sizeof text, "the tree holds %ld keys, the table's records give %ld", run->walked, want);
  note(run, Side::tree, text);
}

}  // namespace

void note(Run* run, Side side, const char* text) {
  if (DBCHECKLINE* line = next_line(run, side)) line_add(line, text);
}

void note_key(Run* run, Side side, const char* before, const uint8_t* key, const char* after) {
  DBCHECKLINE* line = next_line(run, side);
  if (!line) return;
  char shown[kCheckLineMax];
  int n = dbTgkey_text(run->tag, reinterpret_cast<const char*>(key), shown, sizeof shown);
  line_add(line, before);
  line_add(line, "'");
  line_add(line, shown, n);
  line_add(line, "'");
  line_add(line, after);
}

int walked(Run* run, const uint8_t* key, long recno) {
  Expected* e = &run->expected;
  long n = ++run->walked;
  // Expected entries before this one are missing from the tag.
  while (!e->done && group_order(run, key, recno) < 0)
    if (missing(run) != 0) return -1;
  // The group stays until a key after it comes, so that a key met twice is
  // named as such (a unique tag's key with any two of its records).
  long at = !e->done && group_order(run, key, recno) == 0 ? group_find(e, recno) : -1;
  char before[96];
  bool again = at >= 0 && (e->met[at] || (run->tag->unique && e->matched));
  if (at >= 0 && !again) {
    e->met[at] = 1;
    ++e->matched;
  } else if (again) {
    std::snprintf(before, sizeof before, "record %ld: key ", recno);
    note_key(run, Side::table, before, key, " more than once in the index");
  } else if (recno < 1 || recno > run->records) {
    std::snprintf(before, sizeof before, "entry %ld: record %ld is beyond the table", n, recno);
    note(run, Side::table, before);
  } else {
    std::snprintf(before, sizeof before, "record %ld: key ", recno);
    note_key(run, Side::table, before, key, " in the index is not the record's key");
  }
  return 0;
}

int walk_begin(Walk* w, Run* run, DBHFILE* file, const char* page, const char* item, size_t level_size) {
  *w = Walk{};
  w->run = run;
  w->page = page;
  w->item = item;
  w->length = dbHlength(file);
  if (w->length < 0) return -1;
  w->reached.units = w->length / 512 + 1;
  w->reached.bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w->reached.units / 8 + 1), 1));
  w->levels = std::malloc(level_size * kIndexDepthMax);
  if (w->reached.bits && w->levels) return 0;
  dbUerror(run->tag->code, e_memory, "Checking index", nullptr);
  return -1;
}

void walk_end(Walk* w) {
  std::free(w->reached.bits);
  std::free(w->levels);
  *w = Walk{};
}

namespace {

void note_what_at(Walk* w, long pos, const char* what) {
  char text[200];
  std::snprintf(text, sizeof text, "%s %ld: %s", w->page, pos, what);
  note(w->run, Side::tree, text);
}

}  // namespace

void note_at(Walk* w, long pos, const char* format, long a, long b, long c) {
  char what[160];
  std::snprintf(what, sizeof what, format, a, b, c);
  note_what_at(w, pos, what);
}

bool room_below(Walk* w, long pos) {
  if (w->depth < kIndexDepthMax) return true;
  note_at(w, pos, "the tree goes deeper than %ld levels", kIndexDepthMax);
  return false;
}

bool root_sound(Walk* w, long root, bool usable) {
  if (usable) return true;
  char text[96];
  std::snprintf(text, sizeof text, "header: the root %ld is not a %s of the file", root, w->page);
  note(w->run, Side::tree, text);
  return false;
}

void free_sound(Walk* w, const char* what, long pos) {
  if (pos <= 0 || pos % 512 != 0 || !reached_test(&w->reached, pos)) return;
  char text[96];
  std::snprintf(text, sizeof text, "header: the %s %ld is a %s of the tree", what, pos, w->page);
  note(w->run, Side::tree, text);
}

bool first_reach(Walk* w, long parent, int i, long child) {
  if (!reached_mark(&w->reached, child)) return true;
  bool above = false;
  for (int d = 0; d < w->depth; ++d) above = above || w->path[d] == child;
  char what[160];
  if (above) std::snprintf(what, sizeof what, "child %ld of %s %d leads back to a %s above it (a loop)", child, w->item, i, w->page);
  else std::snprintf(what, sizeof what, "child %ld of %s %d is reached a second time", child, w->item, i);
  note_what_at(w, parent, what);
  return false;
}

namespace {

// The record buffer as it was before the check read every record.
struct SavedRecord {
  char* bytes;
  long recno;
};

int save_record(DBDDATA* data, SavedRecord* saved) {
  if (data->record_changed && data->current_record > 0 && dbDwrite(data, data->current_record) != 0) return -1;
  saved->recno = data->current_record;
  saved->bytes = static_cast<char*>(std::malloc(data->record_length));
  if (saved->bytes) {
    std::memcpy(saved->bytes, data->record, data->record_length);
    return 0;
  }
  dbUerror(data->code, e_memory, "Checking index", nullptr);
  return -1;
}

void restore_record(DBDDATA* data, SavedRecord* saved) {
  if (!saved->bytes) return;
  std::memcpy(data->record, saved->bytes, data->record_length);
  data->current_record = saved->recno;
  data->record_changed = 0;
  for (int i = 0; i < data->memo_count; ++i) dbMentry_forget(&data->memos[i]);
  data->memo_prepared = 0;
  std::free(saved->bytes);
  saved->bytes = nullptr;
}

// The walk and the match: 0 or -1.
int check_tag(Run* run) {
  DBTGTAG* tag = run->tag;
  Expected* e = &run->expected;
  // The table's keys: a small table takes no region of sort_memory bytes.
  if (dbSinit_for(&e->sort, tag->code, run->key_length, 0, run->records) != 0) return -1;
  if (dbRcollect_keys(tag, &e->sort, nullptr, 0) != 0 || dbSget_init(&e->sort) != 0 || next_group(run) != 0) return -1;
  bool ntx = tag->index->format == &ntx::kFormat;
  if ((ntx ? walk_ntx(run) : walk_cdx(run)) != 0) return -1;
  while (!e->done)
    if (missing(run) != 0) return -1;
  key_count(run);
  return 0;
}

}  // namespace

}  // namespace check

int dbTgcheck(DBTGTAG* tag, DBTGCHECK* out) {
  if (!tag || !tag->index || !out) dbUsevere(tag && tag->code ? tag->code->config : Config::clipper, e_parm, "dbTgcheck()", nullptr);
  std::memset(out, 0, sizeof *out);
  DBCCODE* code = tag->code;
  if (code->error_code < 0) return -1;
  const DBIFORMAT* format = tag->index->format;
  int rc = format->lock_tag(tag);
  if (rc != 0) return rc;
  // The walk reads the file: the tag's changes go there first.
  if (format->flush(tag) != 0) return -1;

  auto* run = static_cast<check::Run*>(std::calloc(1, sizeof(check::Run)));
  if (!run) {
    dbUerror(code, e_memory, "Checking index", nullptr);
    return -1;
  }
  run->tag = tag;
  run->out = out;
  run->key_length = tag->index->format == &ntx::kFormat ? tag->header.key_length : tag->key_length;
  DBDDATA* data = tag->index->data;
  run->records = dbDreccount(data);
  check::Expected* e = &run->expected;
  e->by_key = tag->unique || dbIconfig(tag->index) == Config::clipper;
  check::SavedRecord saved{};
  rc = run->records < 0 || check::save_record(data, &saved) != 0 ? -1 : check::check_tag(run);
  check::restore_record(data, &saved);
  dbSfree(&e->sort);
  std::free(e->recnos);
  std::free(e->met);
  out->keys = run->walked;
  // The table's lines follow the tree's.
  for (int i = 0; i < run->table_shown && out->shown < kCheckShown; ++i) out->lines[out->shown++] = run->table_lines[i];
  std::free(run);
  if (rc != 0 || code->error_code < 0) return -1;
  return out->problems ? 1 : 0;
}

int dbIcheck(DBIINDEX* index) {
  if (!index) dbUsevere(Config::clipper, e_parm, "dbIcheck()", nullptr);
  auto* result = static_cast<DBTGCHECK*>(std::malloc(sizeof(DBTGCHECK)));
  if (!result) {
    dbUerror(index->code, e_memory, "Checking index", nullptr);
    return -1;
  }
  int status = 0;
  for (DBLLINK* l = dbLfirst(&index->tags); l && status == 0; l = dbLnext(&index->tags, l))
    status = dbTgcheck(reinterpret_cast<DBTGTAG*>(l), result);
  std::free(result);
  return status;
}

}  // namespace zephol::engine
