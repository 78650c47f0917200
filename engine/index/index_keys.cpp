// Keys from records: evaluating a tag's key, the key maintenance of a record
// write (dbDwrite, and the application's two passes), collecting every key
// of the table for a build, and a build's unique check.
#include <cstring>

#include "engine/expr/expr.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index.h"
#include "engine/index/sort.h"

namespace zephol::engine {

namespace {

bool in_error(const DBCCODE* code) { return code->error_code < 0; }

// 1 when `record` passes the tag's filter, 0 when not, -1 error.
int passes(DBTGTAG* tag, const char* record) { return tag->filter ? dbEtrue_record(tag->filter, record) : 1; }

// The keys of one tag for the record being written.
struct KeyPair {
  char old_key[kIndexKeyMax + 8];
  char new_key[kIndexKeyMax + 8];
  int old_in;  // the old record passes the filter
  int new_in;  // the new record passes it
};

// Evaluates both keys: the new one on `record`, the old one on
// `old_record` (neither buffer is moved). A record written past the
// last one (`appending`) had no keys before: its old side is not evaluated.
// A write that takes an append back (no `new_keys`) puts no new entry in,
// though its new key is evaluated as for any write. 0 or -1.
int key_pair(DBTGTAG* tag, KeyPair* k, bool appending, bool new_keys) {
  DBDDATA* data = tag->index->data;
  if ((k->new_in = passes(tag, data->record)) < 0) return -1;
  if (k->new_in && dbTgkey_calc_record(tag, data->record, k->new_key, "dbDwrite()") != 0) return -1;
  if (!new_keys) k->new_in = 0;
  k->old_in = 0;
  if (appending) return 0;
  if ((k->old_in = passes(tag, data->old_record)) < 0) return -1;
  if (k->old_in && dbTgkey_calc_record(tag, data->old_record, k->old_key, "dbDwrite()") != 0) return -1;
  return 0;
}

bool unchanged(const DBTGTAG* tag, const KeyPair& k) {
  if (k.old_in != k.new_in) return false;
  return !k.new_in || std::memcmp(k.old_key, k.new_key, static_cast<size_t>(tag->key_length)) == 0;
}

// Runs `fn` with the error state cleared, then restores it.
template <typename Fn>
void quietly(DBCCODE* code, Fn fn) {
  int16_t saved = code->error_code;
  code->error_code = 0;
  fn();
  code->error_code = saved;
}

// Tags whose keys are evaluated before any is changed, so that the paths
// of their changes can be read ahead together (warm).
constexpr int kAheadTags = 8;
// Descents worth reading ahead together: below four (the appends of a table
// with two tags), the overlap saves less than the second search costs.
constexpr int kWarmWalksMin = 4;

// Evaluates the keys of the first tags (up to kAheadTags) into `pairs`:
// how many, or -1 when one could not be evaluated (reported).
int keys_ahead(DBDDATA* data, KeyPair* pairs, bool appending, bool new_keys) {
  int count = 0;
  for (DBTGTAG* tag = dbDtag_next(data, nullptr); tag && count < kAheadTags; tag = dbDtag_next(data, tag)) {
    KeyPair& k = pairs[count];
    if (key_pair(tag, &k, appending, new_keys) != 0) return -1;
    ++count;
  }
  return count;
}

// Reads ahead the paths of the changes the first `count` tags are about to
// make. The walk is the format's: a table whose tags are of two formats
// (an NTX file opened beside a CDX) reads ahead only those of the first.
void warm_paths(DBDDATA* data, const KeyPair* pairs, int count, long recno) {
  DBTGTAG* tags[2 * kAheadTags];
  const char* keys[2 * kAheadTags];
  const DBIFORMAT* format = nullptr;
  int walks = 0;
  DBTGTAG* tag = dbDtag_next(data, nullptr);
  for (int i = 0; i < count; ++i, tag = dbDtag_next(data, tag)) {
    if (!format) format = tag->index->format;
    if (tag->index->format != format || unchanged(tag, pairs[i])) continue;
    if (pairs[i].old_in) tags[walks] = tag, keys[walks++] = pairs[i].old_key;
    if (pairs[i].new_in) tags[walks] = tag, keys[walks++] = pairs[i].new_key;
  }
  // Fewer descents overlap too little to pay for searching their pages twice.
  if (format && format->warm && walks >= kWarmWalksMin) format->warm(tags, keys, walks, recno);
}

// dbDwrite steps 3 and 4: every tag gets the record's new key, or, when one
// refuses it, every tag is as it was. 0, r_unique or an error. A record
// without old keys (an append) or without new ones (an append taken back)
// only gains or only loses its entries. The keys of the first tags are
// evaluated before any tag changes: when one cannot be, no tag is touched.
int maintain_keys(DBDDATA* data, long recno, bool old_keys, bool new_keys) {
  DBCCODE* code = data->code;
  DBTGTAG* failed = nullptr;
  int result = 0;
  const bool appending = !old_keys;
  KeyPair ahead[kAheadTags];
  int ready = keys_ahead(data, ahead, appending, new_keys);
  if (ready < 0) return -1;
  warm_paths(data, ahead, ready, recno);
  int at = 0;
  for (DBTGTAG* tag = dbDtag_next(data, nullptr); tag; tag = dbDtag_next(data, tag), ++at) {
    KeyPair local;
    KeyPair& k = at < ready ? ahead[at] : local;
    if (at >= ready && key_pair(tag, &k, appending, new_keys) != 0) {
      failed = tag;
      result = -1;
      break;
    }
    if (unchanged(tag, k)) continue;
    if (k.old_in) {
      int rc = dbTgremove(tag, k.old_key, recno);
      if (rc < 0 || rc == r_locked) {
        failed = tag;
        result = rc < 0 ? -1 : rc;
        break;
      }
    }
    if (!k.new_in) continue;
    int rc = dbTgadd(tag, k.new_key, recno);
    if (rc == r_locked) dbUsevere(code->config, e_result, "dbDwrite()", nullptr);
    if (rc < 0 || rc == r_unique) {
      if (k.old_in) quietly(code, [&] { dbTgadd(tag, k.old_key, recno); });
      failed = tag;
      result = rc < 0 ? -1 : rc;
      break;
    }
  }
  if (!failed) return 0;
  // Undo the tags handled before the one that failed.
  quietly(code, [&] {
    for (DBTGTAG* tag = dbDtag_next(data, nullptr); tag && tag != failed; tag = dbDtag_next(data, tag)) {
      KeyPair k;
      if (key_pair(tag, &k, appending, new_keys) != 0) continue;
      if (unchanged(tag, k)) continue;
      if (k.new_in) dbTgremove(tag, k.new_key, recno);
      if (k.old_in) dbTgadd(tag, k.old_key, recno);
    }
  });
  return result;
}

int maintain(DBDDATA* data, long recno, int old_keys) { return maintain_keys(data, recno, old_keys != 0, true); }

// Takes the keys of an appended record (the record buffer) out again:
// with the record standing in as the old one, it only loses its entries.
// Runs with the error state cleared (the write's error stays) and goes
// through every tag: 0, or -1 when a tag kept its key.
int take_back(DBDDATA* data, long recno) {
  int rc = 0;
  quietly(data->code, [&] {
    std::memcpy(data->old_record, data->record, data->record_length);
    rc = maintain_keys(data, recno, true, false) == 0 ? 0 : -1;
  });
  return rc;
}

// The refusal a unique tag would give the new keys of `recno`, found
// before anything is written: 0, r_unique or an error (e_unique reported).
// A tag that leaves the key out (r_unique_continue) refuses nothing.
int check(DBDDATA* data, long recno) {
  for (DBTGTAG* tag = dbDtag_next(data, nullptr); tag; tag = dbDtag_next(data, tag)) {
    if (!tag->unique || (tag->unique_code != r_unique && tag->unique_code != e_unique)) continue;
    KeyPair k;
    if (key_pair(tag, &k, false, true) != 0) return -1;
    if (!k.new_in || unchanged(tag, k)) continue;
    int rc = dbTgfind(tag, k.new_key, recno);
    if (rc < 0) return -1;
    if (rc == 1) return tag->unique_code == r_unique ? r_unique : dbTgunique_error(tag);
  }
  return 0;
}

// The lock scheme the open indexes ask for: Clipper's when one is an NTX
// (only Clipper programs keep NTX files beside the table), FoxPro's when all
// are CDX files, -1 when none is open.
int index_kind(const DBDDATA* data) {
  int kind = -1;
  for (DBLLINK* l = dbLfirst(&data->index_list); l; l = dbLnext(&data->index_list, l)) {
    const Config config = dbIconfig(reinterpret_cast<const DBIINDEX*>(l));
    if (config == Config::clipper) return static_cast<int>(Config::clipper);
    kind = static_cast<int>(config);
  }
  return kind;
}

// Indexes past this many in a table are all locked for any change.
constexpr int kChangedIndexesMax = 64;

// Locks the index files in which the change of the record (old_record: it
// as on disk) changes a key; an index whose every key stays is neither
// locked nor read nor written. 0, r_locked or an error.
int lock_changed(DBDDATA* data) {
  if (dbDindexes_writable(data) != 0) return -1;
  uint64_t wanted = 0;
  int at = -1;
  DBIINDEX* index = nullptr;
  for (DBTGTAG* tag = dbDtag_next(data, nullptr); tag; tag = dbDtag_next(data, tag)) {
    if (tag->index != index) {
      index = tag->index;
      at = 0;
      for (DBLLINK* l = dbLfirst(&data->index_list); l && l != &index->link; l = dbLnext(&data->index_list, l)) ++at;
    }
    if (at >= kChangedIndexesMax) return dbDlock_indexes(data);
    if (wanted >> at & 1) continue;
    KeyPair k;
    if (key_pair(tag, &k, false, true) != 0) return -1;
    if (!unchanged(tag, k)) wanted |= uint64_t{1} << at;
  }
  return dbDlock_indexes_among(data, wanted);
}

const DBDINDEXOPS kTableOps = {
    dbDlock_indexes, dbDunlock_indexes, maintain, dbDflush_indexes,    dbDclose_indexes, dbDopen_group,
    take_back,       check,             dbDindexes_writable, index_kind, lock_changed,
};

}  // namespace

void dbIregister_table_ops() { dbDset_index_ops(&kTableOps); }

// A program that links the index layer has it maintain keys from the start
// (and open group files with auto_open), before any index is opened.
[[maybe_unused]] const bool kRegistered = (dbIregister_table_ops(), true);

int dbDindexes_writable(DBDDATA* data) {
  if (in_error(data->code)) return -1;
  for (DBTGTAG* tag = dbDtag_next(data, nullptr); tag; tag = dbDtag_next(data, tag)) {
    DBEEXPR* kept = dbEis_unusable(tag->expr) ? tag->expr : (tag->filter && dbEis_unusable(tag->filter) ? tag->filter : nullptr);
    if (!kept) continue;
    char* result;
    dbEvary(kept, &result);  // reports the function it lacks
    return -1;
  }
  return 0;
}

void dbTgfix_number_keys(DBTGTAG* tag) {
  bool numeric = tag->key_type == 'c';
  tag->expr->key_width = numeric ? tag->key_length : 0;
  tag->expr->key_decimals = numeric ? tag->key_decimals : 0;
}

int dbTgkey_calc(DBTGTAG* tag, char* out, const char* where) {
  return dbTgkey_calc_record(tag, tag->index->data->record, out, where);
}

int dbTgkey_calc_record(DBTGTAG* tag, const char* record, char* out, const char* where) {
  char* result;
  int len = dbEkey_record(tag->expr, record, &result);
  if (len < 0) return -1;
  char type = static_cast<char>(tag->expr->type);
  if (tag->key_type == 'c' && type != 'c') dbUsevere(tag->code->config, e_result, where, "Clipper Key Conversion failed", nullptr);
  // A tag over nullable fields: the marker byte, then the value's key.
  const int marker = tag->null_marker ? 1 : 0;
  int want = tag->key_length - marker;
  if (len != want && (type != 'C' || tag->key_type != 'C')) dbUsevere(tag->code->config, e_result, where, nullptr);
  if (marker && dbEreads_null(tag->expr, record)) {
    out[0] = static_cast<char>(kCdxKeyNull);
    std::memset(out + 1, 0, static_cast<size_t>(want));
    return 0;
  }
  if (marker) *out++ = static_cast<char>(kCdxKeyValue);
  int n = len < want ? len : want;
  std::memcpy(out, result, static_cast<size_t>(n));
  if (n < want) std::memset(out + n, ' ', static_cast<size_t>(want - n));
  return 0;
}

int dbDindex_update(DBDDATA* data, long recno, int old_keys, int new_keys) {
  if (in_error(data->code)) return -1;
  if (recno < 1) dbUsevere(data->code->config, e_parm, "dbDindex_update()", nullptr);
  int rc = dbDlock_indexes(data);
  if (rc != 0) return rc;
  return maintain_keys(data, recno, old_keys != 0, new_keys != 0);
}

int dbDindex_pass(DBDDATA* data, long recno, int add) {
  DBCCODE* code = data->code;
  if (in_error(code)) return -1;
  int rc = dbDlock_indexes(data);
  if (rc != 0) return rc;
  rc = dbDread(data, recno, data->record);
  int result = rc < 0 ? -1 : 0;
  // A record not on disk (yet) has no keys.
  if (rc == 0) {
    for (DBTGTAG* tag = dbDtag_next(data, nullptr); tag && result >= 0; tag = dbDtag_next(data, tag)) {
      if (int in = passes(tag, data->record); in <= 0) {
        if (in < 0) result = -1;
        continue;
      }
      int r = add ? dbTgadd_calc(tag, recno) : dbTgremove_calc(tag, recno);
      if (r < 0) result = -1;
      else if (add && r != 0 && result == 0) result = r;
      if (dbTgflush(tag) != 0) result = -1;
    }
  }
  if (dbDunlock_indexes(data) != 0) result = -1;
  return result;
}

// ---- Builds -----------------------------------------------------------------------

namespace {

// The unique check for a sorted key equal to the one before it: 0 keep the
// key (not unique, or not equal), r_unique_continue skip it, r_unique stop
// the build, e_unique (reported) fail the build.
int unique_check(DBTGTAG* tag, const char* previous, const char* key) {
  if (!tag->unique || !previous || std::memcmp(previous, key, static_cast<size_t>(tag->key_length)) != 0) return 0;
  switch (tag->unique_code) {
    case e_unique:
      return dbTgunique_error(tag, "Creating Tag");
    case r_unique:
      return r_unique;
    default:
      return r_unique_continue;
  }
}

}  // namespace

void dbRfeed_init(DBRFEED* feed, DBSSORT* sort) {
  feed->sort = sort;
  feed->have_previous = 0;
}

int dbRfeed_next(DBTGTAG* tag, DBRFEED* feed, long* recno, char** key) {
  for (;;) {
    int got = dbSget(feed->sort, recno, key, nullptr);
    if (got != 0) return got < 0 ? -1 : 1;
    int u = unique_check(tag, feed->have_previous ? feed->previous : nullptr, *key);
    if (u == r_unique_continue) continue;
    if (u != 0) return u < 0 ? -1 : u;
    std::memcpy(feed->previous, *key, static_cast<size_t>(tag->key_length));
    feed->have_previous = 1;
    return 0;
  }
}

int dbRcollect_keys(DBTGTAG* tag, DBSSORT* sort, const DBIPROGRESS* progress, int writing) {
  DBDDATA* data = tag->index->data;
  DBCCODE* code = data->code;
  if (in_error(code)) return -1;
  if (data->record_changed && data->current_record > 0 && dbDwrite(data, data->current_record) != 0) return -1;
  long count = dbDreccount(data);
  if (count < 0) return -1;

  // The records are read through one buffer; the memo texts cached for a
  // record are forgotten as the next one comes in.
  constexpr unsigned kReadBuffer = 60 * 1024;  // within the engine's block limit
  DBHSEQ seq;
  char* buffer = static_cast<char*>(dbUalloc(code->config, kReadBuffer));
  if (!buffer) {
    dbUerror(code, e_memory, "Reading records", nullptr);
    return -1;
  }
  dbHseq_read_init(&seq, &data->file, data->header.header_length, buffer, kReadBuffer);
  int rc = 0;
  int reported = 0;
  char key[kIndexKeyMax + 8];
  for (long recno = 1; recno <= count && rc == 0; ++recno) {
    for (int i = 0; i < data->memo_count; ++i) dbMentry_forget(&data->memos[i]);
    data->memo_prepared = 0;
    rc = dbHseq_read_exact(&seq, data->record, data->record_length) != 0 ? -1 : 0;
    data->current_record = recno;
    data->record_changed = 0;
    if (rc != 0) break;
    int in = passes(tag, data->record);
    if (in < 0) rc = -1;
    else if (in && (dbTgkey_calc(tag, key, "dbRreindex()") != 0 || dbSput(sort, key, recno, nullptr) != 0)) rc = -1;
    // Progress whenever another whole percent is reached.
    int percent = static_cast<int>(static_cast<float>(recno) / static_cast<float>(count) * 100.0f);
    if (rc == 0 && progress && progress->show_index && percent - reported >= 1 && recno < count) {
      reported = percent;
      progress->show_index(percent, progress->window, progress->handle, 1, writing);
      if (progress->stop && progress->stop(progress->window, progress->handle)) rc = -1;
    }
  }
  dbUfree(code->config, buffer);
  if (rc == 0 && progress && progress->show_index) progress->show_index(100, progress->window, progress->handle, 1, writing);
  return rc;
}

}  // namespace zephol::engine
