// CDX builds: the bottom-up writer, rebuilding every tag of a file
// (dbIreindex), creating a file with its first tag (dbIcreate) and adding
// a tag to an open file (dbIadd_tag).
//
// The writer lays sorted keys into leaves and promotes each full node's
// last key one level up; a node gets its position when it is complete (the
// position counter grows by 512). A completed node waits in its level's
// `held` buffer until the next node of that level is placed, so that its
// right sibling is known; it is then written into the write window (or,
// when the window has moved on, at its position). The last nodes of every
// level have no right sibling; the last node written is the root.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/replace.h"
#include "engine/expr/expr.h"
#include "engine/index/cdx_tree.h"
#include "engine/index/index_pending.h"
#include "engine/index/repair.h"
#include "engine/index/sort.h"

namespace zephol::engine::cdx {

namespace {

// Sequential writes of whole nodes through one window of the file.
struct Window {
  DBHFILE* file;
  uint8_t* buffer;
  long size;   // bytes in `buffer`
  long base;   // file position of buffer[0]
  long used;   // bytes of the window in use
};

int window_flush(Window* w) {
  if (w->used > 0 && dbHwrite(w->file, w->base, w->buffer, static_cast<unsigned>(w->used)) < 0) return -1;
  w->base += w->used;
  w->used = 0;
  return 0;
}

// The next node position of the file enters the window.
int window_place(Window* w, long pos) {
  if (w->used + kCdxNodeSize > w->size && window_flush(w) < 0) return -1;
  if (w->used == 0) w->base = pos;
  if (pos != w->base + w->used) dbUsevere(Config::foxpro, e_result, "cdx build", "Node out of sequence", nullptr);
  std::memset(w->buffer + w->used, 0, kCdxNodeSize);
  w->used += kCdxNodeSize;
  return 0;
}

int window_put(Window* w, long pos, const uint8_t* node) {
  if (w->used > 0 && pos >= w->base) {
    std::memcpy(w->buffer + (pos - w->base), node, kCdxNodeSize);
    return 0;
  }
  return dbHwrite(w->file, pos, node, kCdxNodeSize);
}

struct Build {
  DBTGTAG* tag;
  int key_length;
  uint8_t pad;
  int capacity;        // interior entries per node
  int levels;          // level buffers
  uint8_t* cur;        // levels * 512: the node being filled at each level
  uint8_t* held;       // levels * 512: the last completed node of each level
  long held_pos[kIndexDepthMax];
  uint8_t used[kIndexDepthMax];  // the level has received an entry
  CDXLEAF widths;
  CDXPACK pack;        // fills cur level 0
  uint32_t last_recno; // record number of the leaf's last entry
  long counter;        // position of the last node written
  long root;
  Window* window;
};

uint8_t* cur_node(Build* b, int level) { return b->cur + static_cast<size_t>(level) * kCdxNodeSize; }
uint8_t* held_node(Build* b, int level) { return b->held + static_cast<size_t>(level) * kCdxNodeSize; }

void leaf_start(Build* b) { dbBcdx_pstart(&b->pack, cur_node(b, 0), &b->widths, b->key_length, b->pad, 0); }

int place(Build* b, int level, bool final);

// Adds an interior entry to `level`; a node that reaches its capacity is
// placed at once (except while the build is finishing).
int promote(Build* b, int level, const uint8_t* key, uint32_t recno, long child, bool final) {
  if (level >= b->levels) return fault(b->tag, "Tree deeper than the build allows");
  uint8_t* node = cur_node(b, level);
  int n = dbBcdx_count(node);
  if (!b->used[level] || n == 0) dbBcdx_iinit(node, 0);
  b->used[level] = 1;
  dbBcdx_iinsert(node, b->key_length, n, key, recno, static_cast<int32_t>(child));
  if (!final && n + 1 >= b->capacity) return place(b, level, false);
  return 0;
}

// The node being filled at `level` is complete: it gets the next position,
// the previous node of its level learns it as its right sibling, and its
// last entry goes up.
int place(Build* b, int level, bool final) {
  uint8_t* node = cur_node(b, level);
  long pos = b->counter + kCdxNodeSize;
  b->counter = pos;
  if (window_place(b->window, pos) < 0) return -1;
  uint8_t* prev = held_node(b, level);
  long left = b->held_pos[level];
  if (left != -1) {
    dbBcdx_set_links(prev, dbBcdx_left(prev), static_cast<int32_t>(pos));
    if (window_put(b->window, left, prev) < 0) return -1;
  }
  dbBcdx_set_links(node, static_cast<int32_t>(left), -1);
  std::memcpy(prev, node, kCdxNodeSize);
  b->held_pos[level] = pos;
  uint8_t key[kCdxKeyMax];
  uint32_t recno;
  int n = dbBcdx_count(prev);
  if (level == 0) {
    std::memcpy(key, b->pack.prev, b->key_length);
    recno = b->last_recno;
    leaf_start(b);
  } else {
    std::memcpy(key, dbBcdx_ientry(prev, b->key_length, n - 1), b->key_length);
    recno = dbBcdx_irecno(prev, b->key_length, n - 1);
    dbBput16le(node + kCdxNCount, 0);
  }
  b->root = pos;
  // Finishing: the top level that was ever used holds the root.
  if (final) {
    bool above = false;
    for (int l = level + 1; l < b->levels; ++l) above = above || b->used[l];
    if (!above) return 0;
  }
  return promote(b, level + 1, key, recno, pos, final);
}

int add_key(Build* b, const uint8_t* key, uint32_t recno) {
  int r = dbBcdx_pput(&b->pack, key, recno);
  if (r == 1) {
    if (place(b, 0, false) < 0) return -1;
    r = dbBcdx_pput(&b->pack, key, recno);
  }
  if (r != 0) return fault(b->tag, "Key does not fit a leaf");
  b->last_recno = recno;
  return 0;
}

// Places the last node of every level and writes the held ones; the last
// node placed is the root.
int finish(Build* b) {
  bool only_leaf = b->held_pos[0] == -1;
  if (place(b, 0, true) < 0) return -1;
  for (int l = 1; l < b->levels && b->used[l]; ++l)
    if (place(b, l, true) < 0) return -1;
  uint8_t* root = nullptr;
  for (int l = 0; l < b->levels; ++l)
    if (b->held_pos[l] == b->root) root = held_node(b, l);
  if (!root) dbUsevere(Config::foxpro, e_result, "cdx build", "Root not placed", nullptr);
  dbBput16le(root + kCdxNAttr, static_cast<uint16_t>(dbBcdx_attr(root) | kCdxAttrRoot | (only_leaf ? kCdxAttrLeaf : 0)));
  for (int l = 0; l < b->levels; ++l)
    if (b->held_pos[l] != -1 && window_put(b->window, b->held_pos[l], held_node(b, l)) < 0) return -1;
  return 0;
}

// Level buffers for a tree of `records` keys: 2 plus the number of times
// the count can be divided by the interior capacity before reaching 0.
int build_start(Build* b, DBTGTAG* tag, uint32_t max_recno, long records, int capacity, long counter, Window* window) {
  std::memset(b, 0, sizeof *b);
  b->tag = tag;
  b->key_length = tag->key_length;
  b->pad = tag->pad;
  b->capacity = dbBcdx_capacity(tag->key_length);
  int levels = 2;
  for (long n = records; n > 0; n /= capacity) ++levels;
  if (levels > kIndexDepthMax) levels = kIndexDepthMax;
  b->levels = levels;
  Config config = tag->code->config;
  b->cur = static_cast<uint8_t*>(dbUalloc(config, static_cast<long>(levels) * kCdxNodeSize));
  b->held = static_cast<uint8_t*>(dbUalloc(config, static_cast<long>(levels) * kCdxNodeSize));
  if (!b->cur || !b->held) return dbUerror(tag->code, e_memory, "Block Size too Large for Indexing", nullptr);
  for (int l = 0; l < levels; ++l) b->held_pos[l] = -1;
  b->widths = dbBcdx_widths(tag->key_length, max_recno, 0);
  b->counter = counter;
  b->window = window;
  leaf_start(b);
  return 0;
}

void build_end(Build* b) {
  Config config = b->tag->code->config;
  if (b->cur) dbUfree(config, b->cur);
  if (b->held) dbUfree(config, b->held);
  b->cur = b->held = nullptr;
}

// The smallest interior capacity over the file's tags.
int smallest_capacity(DBIINDEX* index) {
  int cap = dbBcdx_capacity(kCdxDirKeyLength);
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) {
    int c = dbBcdx_capacity(reinterpret_cast<DBTGTAG*>(l)->key_length);
    if (c < cap) cap = c;
  }
  return cap;
}

// Builds one tag from the table: collects and sorts its keys and writes
// its nodes. 0, r_unique or -1; the root goes to the tag.
int build_tag(DBTGTAG* tag, const DBIPROGRESS* progress, int writing, int capacity, long* counter, Window* window) {
  DBDDATA* data = tag->index->data;
  DBCCODE* code = tag->code;
  long records = dbDreccount(data);
  if (records < 0) return -1;
  if (progress && progress->show_tag) progress->show_tag(tag, progress->window, progress->handle);
  DBSSORT sort;
  if (dbSinit(&sort, code, tag->key_length, 0) != 0) return -1;
  if (dbRcollect_keys(tag, &sort, progress, writing) != 0 || dbSget_init(&sort) != 0) {
    dbSfree(&sort);
    return -1;
  }
  Build b;
  if (build_start(&b, tag, static_cast<uint32_t>(records), records, capacity, *counter, window) < 0) {
    dbSfree(&sort);
    build_end(&b);
    return -1;
  }
  int rc = 0;
  DBRFEED feed;
  dbRfeed_init(&feed, &sort);
  for (;;) {
    long recno;
    char* key;
    int g = dbRfeed_next(tag, &feed, &recno, &key);
    if (g == 1) break;
    if (g != 0) {
      rc = g < 0 ? -1 : g;
      break;
    }
    if (add_key(&b, reinterpret_cast<uint8_t*>(key), static_cast<uint32_t>(recno)) < 0) {
      rc = -1;
      break;
    }
  }
  dbSfree(&sort);
  if (rc == 0 && finish(&b) < 0) rc = -1;
  if (rc == 0) {
    tag->root = b.root;
    *counter = b.counter;
  }
  build_end(&b);
  return rc;
}

// The directory's tree: the tag names blank-padded to 10 bytes, each with
// its header position as record number, in name order.
int build_directory(DBIINDEX* index, int capacity, long* counter, Window* window) {
  DBTGTAG* dir = index->directory;
  int n = index->tags.count;
  Build b;
  long max_pos = 0;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l))
    if (reinterpret_cast<DBTGTAG*>(l)->header_pos > max_pos) max_pos = reinterpret_cast<DBTGTAG*>(l)->header_pos;
  if (build_start(&b, dir, static_cast<uint32_t>(max_pos), n, capacity, *counter, window) < 0) {
    build_end(&b);
    return -1;
  }
  int rc = 0;
  // The tags are kept in name order already.
  for (DBLLINK* l = dbLfirst(&index->tags); l && rc == 0; l = dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<DBTGTAG*>(l);
    uint8_t key[kCdxDirKeyLength];
    std::memset(key, ' ', sizeof key);
    std::memcpy(key, tag->name, std::strlen(tag->name));
    rc = add_key(&b, key, static_cast<uint32_t>(tag->header_pos));
  }
  if (rc == 0) rc = finish(&b);
  if (rc == 0) {
    dir->root = b.root;
    *counter = b.counter;
  }
  build_end(&b);
  return rc;
}

// The 1024-byte header image of a tag (or of the directory at 0).
void header_image(DBTGTAG* tag, uint8_t* image, uint32_t counter) {
  CDXTAG* st = state_of(tag);
  CDXHEAD head = st->is_directory ? file_of(tag->index)->head : st->head;
  head.root = static_cast<int32_t>(tag->root);
  head.free_list = 0;
  head.key_length = static_cast<uint16_t>(tag->key_length);
  head.descending = tag->descending ? 1 : 0;
  head.counter = st->is_directory ? counter : 0;
  const char* expr = st->is_directory ? nullptr : st->expr_text;
  const char* filter = st->is_directory ? nullptr : st->filter_text;
  head.expr_length = static_cast<uint16_t>(expr ? std::strlen(expr) + 1 : 1);
  head.filter_length = static_cast<uint16_t>(filter ? std::strlen(filter) + 1 : 1);
  dbBcdx_head_write(image, &head, expr, filter);
  std::memcpy(tag->cdx_header, image, 16);
  std::memcpy(tag->cdx_tail, image + kCdxHDescending, 10);
  st->head = head;
}

int write_header(DBTGTAG* tag, uint32_t counter) {
  uint8_t image[kCdxHeaderSize];
  header_image(tag, image, counter);
  return dbHwrite(&tag->index->file, tag->header_pos, image, kCdxHeaderSize);
}

}  // namespace

// Every tag's cached nodes are dropped; the next operation reads the new file.
void forget_nodes(DBIINDEX* index) {
  if (index->directory) blocks_discard(index->directory);
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) blocks_discard(reinterpret_cast<DBTGTAG*>(l));
}

namespace {

int window_open(DBIINDEX* index, Window* w) {
  // Nodes go out 120 at a time (within the engine's block limit; more than
  // any write_buffer_size a context can hold).
  constexpr long size = 120 * kCdxNodeSize;
  w->file = &index->file;
  w->size = size;
  w->base = 0;
  w->used = 0;
  w->buffer = static_cast<uint8_t*>(dbUalloc(index->code->config, size));
  if (!w->buffer) return dbUerror(index->code, e_memory, nullptr);
  return 0;
}

void window_close(DBIINDEX* index, Window* w) {
  if (w->buffer) dbUfree(index->code->config, w->buffer);
  w->buffer = nullptr;
}

}  // namespace

namespace {

// What a build changes in the index's records, kept so that a build that
// fails leaves them describing the old file, which stays.
struct Before {
  struct Tag {
    DBTGTAG* tag;
    long header_pos;
    long root;
    int16_t key_length;
    CDXHEAD head;
    uint8_t header[16];
    uint8_t tail[10];
  };
  std::vector<Tag> tags;
  long file_length;
  uint32_t change_seen;
  CDXHEAD head;
  uint8_t created;
  uint8_t counter_changed;
};

void remember(DBIINDEX* index, Before* b) {
  auto keep = [&](DBTGTAG* t) {
    Before::Tag k{t, t->header_pos, t->root, t->key_length, state_of(t)->head, {}, {}};
    std::memcpy(k.header, t->cdx_header, sizeof k.header);
    std::memcpy(k.tail, t->cdx_tail, sizeof k.tail);
    b->tags.push_back(k);
  };
  if (index->directory) keep(index->directory);
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) keep(reinterpret_cast<DBTGTAG*>(l));
  b->file_length = index->file_length;
  b->change_seen = index->change_seen;
  b->head = file_of(index)->head;
  b->created = file_of(index)->created;
  b->counter_changed = file_of(index)->counter_changed;
}

void restore(DBIINDEX* index, const Before& b) {
  // Nothing the build left in memory reaches the old file.
  held_release(index);
  forget_nodes(index);
  for (const Before::Tag& k : b.tags) {
    DBTGTAG* t = k.tag;
    t->header_pos = k.header_pos;
    t->root = k.root;
    t->key_length = k.key_length;
    state_of(t)->head = k.head;
    std::memcpy(t->cdx_header, k.header, sizeof k.header);
    std::memcpy(t->cdx_tail, k.tail, sizeof k.tail);
  }
  index->file_length = b.file_length;
  index->change_seen = b.change_seen;
  file_of(index)->head = b.head;
  file_of(index)->created = b.created;
  file_of(index)->counter_changed = b.counter_changed;
}

// The tags in the order of their headers in the file, which is the order
// other programs number them by; tags new to the file come last.
std::vector<DBTGTAG*> header_order(DBIINDEX* index) {
  std::vector<DBTGTAG*> tags;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) tags.push_back(reinterpret_cast<DBTGTAG*>(l));
  auto place_of = [](const DBTGTAG* t) { return t->header_pos > 0 ? t->header_pos : LONG_MAX; };
  std::stable_sort(tags.begin(), tags.end(), [&](const DBTGTAG* a, const DBTGTAG* b) { return place_of(a) < place_of(b); });
  return tags;
}

int write_index(DBIINDEX* index, const DBIPROGRESS* progress);

}  // namespace

int reindex_index(DBIINDEX* index, const DBIPROGRESS* progress) {
  DBCCODE* code = index->code;
  if (code->error_code < 0) return -1;
  // The lock stays after the build. What is held back goes first, so that
  // a build that fails leaves the file as it would be shared.
  int r = lock_index(index);
  if (r != 0) return r;
  if (held_write(index) < 0) return -1;
  bool compound = index->directory != nullptr;
  if (!compound && index->tags.count > 1) return dbUerror(code, e_index, "Corrupt .idx index file", nullptr);
  // The new file is written beside the old one, which stays whole until the
  // new one takes its name. A file that another process has open is rebuilt
  // in place under the lock, as the processes sharing it expect.
  Before before;
  remember(index, &before);
  DBHREPLACE replace;
  int started = dbHreplace_start(&index->file, &replace, 0);
  if (started < 0) return -1;
  // Nodes written in place: the table's mark names the file, with its
  // tags' definitions, until they are all written.
  int rc = started != 0 && dbIpending_in_place(index, nullptr) != 0 ? -1 : 0;
  if (rc == 0) rc = write_index(index, progress);
  if (rc == 0 && started != 0 && dbHsync(&index->file) != 0) rc = -1;
  if (dbHreplace_finish(&index->file, &replace, rc == 0) < 0 && rc == 0) rc = -1;
  if (rc == 0 && dbIpending_done(index->data, index->file.name) != 0) rc = -1;
  if (rc != 0 && started == 0 && !replace.placed) {
    int16_t error = code->error_code;
    code->error_code = 0;
    restore(index, before);
    code->error_code = error;
  }
  return rc;
}

namespace {

int write_index(DBIINDEX* index, const DBIPROGRESS* progress) {
  CDXFILE* f = file_of(index);
  bool compound = index->directory != nullptr;
  forget_nodes(index);
  long counter = compound ? index->tags.count * static_cast<long>(kCdxHeaderSize) + kCdxNodeSize : kCdxNodeSize;
  long header = compound ? kCdxHeaderSize : 0;
  for (DBTGTAG* tag : header_order(index)) {
    if (tag_key_ready(tag, "dbIreindex()") < 0) return -1;
    tag->header_pos = header;
    header += kCdxHeaderSize;
  }
  int capacity = smallest_capacity(index);
  Window w;
  if (window_open(index, &w) < 0) return -1;
  int rc = compound ? build_directory(index, capacity, &counter, &w) : 0;
  int last = index->tags.count;
  int k = 0;
  for (DBLLINK* l = dbLfirst(&index->tags); l && rc == 0; l = dbLnext(&index->tags, l)) {
    rc = build_tag(reinterpret_cast<DBTGTAG*>(l), progress, ++k == last, capacity, &counter, &w);
  }
  if (rc == 0 && window_flush(&w) < 0) rc = -1;
  window_close(index, &w);
  if (rc != 0) return rc;
  // A fresh file starts its counter at 0; a rebuilt one raises it, so that
  // another process still holding nodes of the old file drops them.
  uint32_t counter_value = f->created ? 0 : index->change_seen + 1;
  uint32_t version = f->created ? 0 : f->head.version + 1;
  f->head.version = version;
  if (!compound)
    if (DBTGTAG* tag = dbIfirst_tag(index)) state_of(tag)->head.version = version;
  f->created = 0;
  f->head.free_list = 0;
  f->counter_changed = 0;
  if (compound && write_header(index->directory, counter_value) < 0) return -1;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<DBTGTAG*>(l);
    if (!compound) state_of(tag)->head.counter = counter_value;
    if (write_header(tag, counter_value) < 0) return -1;
    if (!compound) {
      uint8_t bytes[4];
      dbBput32le(bytes, counter_value);
      if (dbHwrite(&index->file, kCdxHCounter, bytes, 4) < 0) return -1;
    }
  }
  index->file_length = counter + kCdxNodeSize;
  if (dbHlength_set(&index->file, index->file_length) < 0) return -1;
  if (compound) f->head = state_of(index->directory)->head;
  else f->head = state_of(dbIfirst_tag(index))->head;
  f->head.counter = counter_value;
  f->head.version = version;
  index->change_seen = counter_value;
  forget_nodes(index);
  return 0;
}

}  // namespace

}  // namespace zephol::engine::cdx

namespace zephol::engine::cdx {

namespace {

int not_logical(DBIINDEX* index) { return dbUerror(index->code, e_index, "Filter should be Logical", nullptr); }

// A new tag from its description, linked into the index in name order,
// its expressions compiled. Null after a report (nothing is left linked).
DBTGTAG* setup_tag(DBIINDEX* index, const DBTGINFO* info, const char* where) {
  DBCCODE* code = index->code;
  if (!info || !info->expression || !*info->expression)
    dbUsevere(code->config, e_parm, where, "Tag expression is missing.", nullptr);
  int16_t unique = info->unique;
  if (unique != 0 && unique != e_unique && unique != r_unique && unique != r_unique_continue)
    dbUsevere(code->config, e_parm, where, "Unique flag data is an unrecognized value.", nullptr);
  const char* filter = info->filter && *info->filter ? info->filter : nullptr;
  int elen = static_cast<int>(std::strlen(info->expression));
  int flen = filter ? static_cast<int>(std::strlen(filter)) : 0;
  if (elen > kCdxExprMax || flen > kCdxExprMax) {
    dbUerror(code, e_parm, where, "Expression longer than 220 characters", nullptr);
    return nullptr;
  }
  char name[11];
  dbUncpy(name, info->name && *info->name ? info->name : index->name, sizeof name);
  dbUupper(name);
  dbUtrim(name, sizeof name);
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l))
    if (std::strcmp(reinterpret_cast<DBTGTAG*>(l)->name, name) == 0) {
      dbUerror(code, e_parm, where, "Tag name already in use", name, nullptr);
      return nullptr;
    }
  DBTGTAG* tag = tag_new(index, name);
  if (!tag) return nullptr;
  CDXTAG* st = state_of(tag);
  auto give_up = [&]() -> DBTGTAG* {
    dbLremove(&index->tags, &tag->link);
    tag_free(tag);
    return nullptr;
  };
  st->head.options = static_cast<uint8_t>(kCdxTagOptions | (unique ? kCdxUnique : 0) | (filter ? kCdxFilter : 0));
  st->head.descending = info->descending ? 1 : 0;
  tag->descending = info->descending ? 1 : 0;
  tag->unique = unique ? 1 : 0;
  tag->unique_code = unique;
  st->expr_text = text_copy(code, info->expression, elen);
  if (!st->expr_text) return give_up();
  tag->expr = dbEparse_as(index->data, st->expr_text, Config::foxpro);
  if (!tag->expr) return give_up();
  // Over fields that can be null, keys carry the null marker other programs
  // read in such tags.
  if (dbEreads_nullable(tag->expr)) {
    tag->null_marker = 1;
    st->head.options |= kCdxNullable;
  }
  if (filter) {
    st->filter_text = text_copy(code, filter, flen);
    if (!st->filter_text) return give_up();
    tag->filter = dbEparse_as(index->data, st->filter_text, Config::foxpro);
    if (!tag->filter) return give_up();
    char* result;
    if (dbEvary(tag->filter, &result) < 0) return give_up();
    if (tag->filter->type != kTypeLogical) {
      not_logical(index);
      return give_up();
    }
  }
  return tag;
}

// Closes an index whose build failed; a unique stop leaves the result 20.
DBIINDEX* build_failed(DBIINDEX* index, int rc) {
  DBCCODE* code = index->code;
  if (index->link.next) dbIclose(index);
  else fail_open(index);
  if (rc == r_unique) code->error_code = r_unique;
  return nullptr;
}

}  // namespace

}  // namespace zephol::engine::cdx

namespace zephol::engine {

using namespace cdx;

DBIINDEX* dbIcreate_cdx_tags(DBDDATA* data, const char* name, const DBTGINFO* tags, const long* positions, int n,
                             const DBIPROGRESS* progress) {
  if (!data || !data->code) dbUsevere(Config::foxpro, e_parm, "dbIcreate()", nullptr);
  DBCCODE* code = data->code;
  dbUset_error(code, 0);
  if (!tags || n < 1) dbUsevere(code->config, e_parm, "dbIcreate()", "Tag expression is missing.", nullptr);
  DBIINDEX* index = open_file(data, name, -1, true);
  if (!index) return nullptr;
  // A file that was there stays as it was until the new one replaces it; a
  // file made here goes again when the build fails.
  std::string made = dbHlength(&index->file) == 0 ? std::string(index->file.name) : std::string();
  auto failed = [&](DBIINDEX* result) {
    if (!made.empty()) ::unlink(made.c_str());
    return result;
  };
  CDXFILE* f = file_of(index);
  f->created = 1;
  index->file_length = 0;
  DBTGTAG* dir = tag_new(index, index->name);
  if (!dir) return failed(fail_open(index));
  dbLremove(&index->tags, &dir->link);
  index->directory = dir;
  state_of(dir)->is_directory = 1;
  dir->key_length = kCdxDirKeyLength;
  dir->key_type = 'C';
  set_key_routines(dir);
  f->head.options = kCdxDirOptions;
  f->head.key_length = kCdxDirKeyLength;
  f->head.expr_length = 1;
  f->head.filter_length = 1;
  state_of(dir)->head = f->head;
  // Tags created again from a file's headers: each one that cannot be is
  // named, and the file is not rebuilt without it.
  std::vector<std::string> lost;
  for (int i = 0; i < n; ++i) {
    DBTGTAG* tag = setup_tag(index, &tags[i], "dbIcreate()");
    if (tag && positions) tag->header_pos = positions[i];
    if (tag) continue;
    if (!positions) return failed(fail_open(index));
    lost.emplace_back(tags[i].name ? tags[i].name : "");
    dbUset_error(code, 0);
  }
  for (const std::string& tag : lost) {
    dbUset_error(code, 0);
    dbIlost_tag_error(code, index->file.name, tag.c_str(), nullptr);
  }
  if (!lost.empty()) return failed(fail_open(index));
  finish_open(index);
  int rc = reindex_index(index, progress);
  if (rc != 0) return failed(build_failed(index, rc));
  // A file named after the table is its production index.
  if (!name) {
    uint8_t one = 1;
    if (dbHwrite(&data->file, 28, &one, 1) < 0) return build_failed(index, -1);
  }
  return index;
}

DBIINDEX* dbIcreate_cdx(DBDDATA* data, const char* name, const DBTGINFO* tags, const DBIPROGRESS* progress) {
  return dbIcreate_cdx_tags(data, name, tags, nullptr, 1, progress);
}

DBIINDEX* dbIadd_tag(DBIINDEX* index, DBDDATA* data, const DBTGINFO* info, const DBIPROGRESS* progress) {
  if (!index || !data) dbUsevere(Config::foxpro, e_parm, "dbIadd_tag()", nullptr);
  DBCCODE* code = index->code;
  if (code->error_code < 0) return nullptr;
  if (data->record_changed && data->current_record > 0 && dbDflush(data) != 0) return nullptr;
  if (!index->directory) {
    dbUerror(code, e_index, "Corrupt .idx index file", nullptr);
    return build_failed(index, -1);
  }
  int rc = lock_index(index);
  if (rc != 0) return build_failed(index, rc);
  // The new tag's nodes and header are added to a copy of the file, after
  // what is held back; the copy takes the file's name when it is complete
  // (in place when another process has the file open).
  if (held_write(index) < 0) return build_failed(index, -1);
  DBTGTAG* tag = setup_tag(index, info, "dbIadd_tag()");
  if (!tag) return build_failed(index, -1);
  if (tag_key_ready(tag, "dbIadd_tag()") < 0) return build_failed(index, -1);
  DBHREPLACE replace;
  int started = dbHreplace_start(&index->file, &replace, 1);
  if (started < 0) return build_failed(index, -1);
  // The new header goes after the end of the file, its nodes after it.
  long pos = index->file_length;
  if (pos % kCdxNodeSize) pos += kCdxNodeSize - pos % kCdxNodeSize;
  tag->header_pos = pos;
  long counter = pos + kCdxHeaderSize - kCdxNodeSize;
  index->file_length = pos + kCdxHeaderSize;
  Window w;
  rc = window_open(index, &w) < 0 ? -1 : build_tag(tag, progress, 1, smallest_capacity(index), &counter, &w);
  if (rc == 0 && window_flush(&w) < 0) rc = -1;
  window_close(index, &w);
  if (rc == 0) {
    index->file_length = counter + kCdxNodeSize;
    if (write_header(tag, 0) < 0) rc = -1;
  }
  if (rc == 0) {
    // The directory learns the new tag by an ordinary insert.
    DBTGTAG* dir = index->directory;
    char key[kCdxDirKeyLength];
    std::memset(key, ' ', sizeof key);
    std::memcpy(key, tag->name, std::strlen(tag->name));
    int found = find(dir, key, pos);
    if (found < 0 || (found != 0 && insert(dir, key, pos) < 0) || flush(dir) < 0 || held_write(index) < 0) rc = -1;
  }
  bool placed = dbHreplace_finish(&index->file, &replace, rc == 0) == 0 && rc == 0;
  if (!placed && started == 0 && !replace.placed) {
    // The old file is back: what the failed addition left in memory goes
    // unwritten before the index closes.
    held_release(index);
    forget_nodes(index);
    file_of(index)->counter_changed = 0;
  }
  if (!placed) return build_failed(index, rc ? rc : -1);
  forget_nodes(index);
  return index;
}

}  // namespace zephol::engine
