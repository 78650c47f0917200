// CDX compound files: opening a file with its directory and tags, the key
// routines of the key types, creating tag records, and closing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/replace.h"
#include "engine/expr/expr.h"
#include "engine/index/cdx_tree.h"
#include "engine/index/index_pending.h"

namespace zephol::engine::cdx {

namespace {

constexpr int kNameMax = 1024;  // longest file name handled

int compare_bytes(const void* a, const void* b, unsigned len) { return std::memcmp(a, b, len); }

int convert_char(DBTGTAG*, const char* text, int len, char* out) {
  std::memcpy(out, text, static_cast<size_t>(len));
  return len;
}

int convert_number(DBTGTAG*, const char* text, int len, char* out) {
  dbEkey_sortable(dbCatof(text, len), reinterpret_cast<uint8_t*>(out));
  return 8;
}

// A search text read as a number, then the integer key of its value (cut to
// the 32-bit range).
int convert_integer(DBTGTAG*, const char* text, int len, char* out) {
  double value = dbCatof(text, len);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  dbEkey_integer(static_cast<int32_t>(value), reinterpret_cast<uint8_t*>(out));
  return 4;
}

int convert_date(DBTGTAG* tag, const char* text, int len, char* out) {
  char date[9] = "        ";
  dbTgdate_text(tag->code, text, len, date);
  dbEkey_sortable(static_cast<double>(dbAjulian(date)), reinterpret_cast<uint8_t*>(out));
  return 8;
}

// T, Y or .T. (any case) seeks true, anything else false.
int convert_logical(DBTGTAG*, const char* text, int len, char* out) {
  int i = 0;
  while (i < len && (text[i] == ' ' || text[i] == '.')) ++i;
  const char c = i < len ? text[i] : ' ';
  out[0] = c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 'T' : 'F';
  return 1;
}

using Convert = int (*)(DBTGTAG* tag, const char* text, int len, char* out);

// The search conversion of a key type and its pad byte; false for a type
// no CDX key has.
bool key_routines_of(char key_type, Convert* convert, uint8_t* pad) {
  switch (key_type) {
    case 'C': *convert = convert_char, *pad = ' '; return true;
    case kKeyNumber: *convert = convert_number, *pad = 0; return true;
    case kKeyDate: *convert = convert_date, *pad = 0; return true;
    case kKeyInteger: *convert = convert_integer, *pad = 0; return true;
    case kTypeLogical: *convert = convert_logical, *pad = ' '; return true;
    default: return false;
  }
}

// A tag over nullable fields: a search is for a value, so its key gets the
// value's marker.
int convert_nullable(DBTGTAG* tag, const char* text, int len, char* out) {
  Convert convert = convert_char;
  uint8_t pad;
  key_routines_of(tag->key_type, &convert, &pad);
  if (tag->key_type == 'C' && len > tag->key_length - 1) len = tag->key_length - 1;
  out[0] = static_cast<char>(kCdxKeyValue);
  int n = convert(tag, text, len, out + 1);
  return n < 0 ? n : n + 1;
}

}  // namespace

char* text_copy(DBCCODE* code, const char* text, int len) {
  auto* copy = static_cast<char*>(dbUalloc(code->config, len + 1));
  if (!copy) {
    dbUerror(code, e_memory, nullptr);
    return nullptr;
  }
  std::memcpy(copy, text, static_cast<size_t>(len));
  copy[len] = '\0';
  return copy;
}

namespace {

int not_index(DBIINDEX* index, const char* what) {
  dbUerror(index->code, e_index, what, nullptr);
  return -1;
}

}  // namespace

int set_key_routines(DBTGTAG* tag) {
  tag->compare = compare_bytes;
  if (!key_routines_of(tag->key_type, &tag->convert, &tag->pad))
    return dbUerror(tag->code, e_info, "Invalid key type in index file", nullptr);
  if (tag->null_marker) tag->convert = convert_nullable;
  return 0;
}

// The key length of a tag whose expression gives `len` bytes of `type`: a
// character key longer than a tag may hold is cut to the longest, as the
// other programs that build these files cut it; 0 when no key length fits.
int key_length_for(char type, int len) {
  if (len >= 1 && len <= kCdxKeyMax) return len;
  return type == 'C' && len > kCdxKeyMax ? kCdxKeyMax : 0;
}

int tag_key_ready(DBTGTAG* tag, const char* where) {
  char* result = nullptr;
  int len = dbEkey_blank(tag->expr, &result);
  if (len < 0) return -1;
  tag->key_type = static_cast<char>(tag->expr->type);
  if (set_key_routines(tag) < 0) return -1;
  if (len == 0) return dbTgempty_key_error(tag, where);
  const int marker = tag->null_marker ? 1 : 0;
  int key_length = key_length_for(tag->key_type, len + marker);
  if (key_length == 0) return dbUerror(tag->code, e_info, where, "Key length must be 1 to 240", nullptr);
  tag->key_length = static_cast<int16_t>(key_length);
  return 0;
}

DBTGTAG* tag_new(DBIINDEX* index, const char* name) {
  DBTGTAG* tag = dbTgtag_new(index->code);
  if (!tag) return nullptr;
  auto* st = static_cast<CDXTAG*>(dbUalloc(index->code->config, sizeof(CDXTAG)));
  if (!st) {
    dbTgtag_free(index->code, tag);
    dbUerror(index->code, e_memory, nullptr);
    return nullptr;
  }
  std::memset(st, 0, sizeof *st);
  tag->format_state = st;
  tag->index = index;
  tag->code = index->code;
  tag->root = -1;
  tag->lock_pos = dbIlock_pos(Config::foxpro);  // every tag shares the file's lock byte
  tag->file.handle = -1;
  int n = 0;
  for (; name[n] && n < 10; ++n) tag->name[n] = name[n];
  while (n > 0 && tag->name[n - 1] == ' ') --n;
  tag->name[n] = '\0';
  dbUupper(tag->name);
  // Tags are kept in directory (name) order.
  DBLLINK* after = nullptr;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l))
    if (std::strcmp(reinterpret_cast<DBTGTAG*>(l)->name, tag->name) <= 0) after = l;
  if (!after && index->tags.last) {
    // First in order: the link after the ring's last one is its first.
    DBLLINK* last = index->tags.last;
    dbLadd_after(&index->tags, last, &tag->link);
    index->tags.last = last;
  } else {
    dbLadd_after(&index->tags, after, &tag->link);
  }
  return tag;
}

void tag_free(DBTGTAG* tag) {
  Config config = tag->code->config;
  blocks_discard(tag);
  images_release(tag);
  if (tag->expr) dbEfree(tag->expr);
  if (tag->filter) dbEfree(tag->filter);
  tag->expr = tag->filter = nullptr;
  if (CDXTAG* st = state_of(tag)) {
    if (st->expr_text) dbUfree(config, st->expr_text);
    if (st->filter_text) dbUfree(config, st->filter_text);
    dbUfree(config, st);
  }
  tag->format_state = nullptr;
  dbTgtag_free(tag->code, tag);
}

namespace {

// True when the file reaches `end`; the length is read again first when the
// one known is shorter (another process may have grown the file since).
bool grown_to(DBIINDEX* index, long end) {
  if (end <= index->file_length) return true;
  long now = dbHlength(&index->file);
  if (now > index->file_length) index->file_length = now;
  return end <= index->file_length;
}

// A tag whose key expression calls a function this engine lacks opens
// without it: its keys are read as stored, as character keys of the stored
// length (a seek compares typed text with them byte by byte), while every
// write that needs its key, and a rebuild, fails with -470 naming the
// function (the expression kept stands for it), so that the other tags of
// the file stay usable. Its filter is kept for its text alone too.
int open_unusable(DBTGTAG* tag, const char* ftext, int flen) {
  CDXTAG* st = state_of(tag);
  DBDDATA* data = tag->index->data;
  tag->expr = dbEunusable(data, st->expr_text, kTypeChar, Config::foxpro);
  if (!tag->expr) return -1;
  tag->key_type = 'C';
  if (set_key_routines(tag) < 0) return -1;
  if (flen <= 0) return 0;
  st->filter_text = text_copy(tag->code, ftext, static_cast<int>(strnlen(ftext, flen)));
  if (!st->filter_text) return -1;
  dbUtrim(st->filter_text, flen);
  tag->filter = dbEunusable(data, st->filter_text, kTypeLogical, Config::foxpro);
  return tag->filter ? 0 : -1;
}

// Reads the header of a tag at `pos` (the directory's at 0 included) and,
// for a tag, compiles its expressions against the table. 0 or -1.
int tag_open_header(DBTGTAG* tag, long pos, bool directory) {
  DBIINDEX* index = tag->index;
  CDXTAG* st = state_of(tag);
  // A tag's fault names the tag; the directory's is the file's.
  auto refuse = [&](const char* why) {
    if (directory) return not_index(index, index->file.name);
    dbUerror(index->code, e_index, index->file.name, "For tag", tag->name, why, nullptr);
    return -1;
  };
  if (pos < 0 || pos % kCdxNodeSize != 0 || !grown_to(index, pos + kCdxHeaderSize))
    return refuse("Tag header outside the file");
  uint8_t image[kCdxHeaderSize];
  if (dbHread(&index->file, pos, image, kCdxHeaderSize) < 0) return -1;
  dbBcdx_head_read(image, &st->head);
  std::memcpy(tag->cdx_header, image, 16);
  std::memcpy(tag->cdx_tail, image + kCdxHDescending, 10);
  const CDXHEAD& h = st->head;
  if (h.root <= 0 || (h.options & kCdxCompact) == 0 || h.key_length < 1 || h.key_length > kCdxKeyMax)
    return refuse("Tag header damaged");
  long root_end = static_cast<long>(h.root) + kCdxNodeSize;  // a root near 2^31 must not overflow
  if (!dbBcdx_pos_ok(h.root, index->file_length) && !(grown_to(index, root_end) && dbBcdx_pos_ok(h.root, index->file_length)))
    return refuse("Tag root outside the file");
  tag->header_pos = pos;
  tag->root = h.root;
  tag->key_length = static_cast<int16_t>(h.key_length);
  tag->descending = h.descending != 0;
  tag->unique = (h.options & kCdxUnique) ? 1 : 0;
  tag->unique_code = tag->unique ? tag->code->default_unique : 0;
  tag->null_marker = !directory && (h.options & kCdxNullable) != 0;
  if (directory) {
    // Directory keys are tag names padded to 10 bytes; every reader and
    // writer of the directory works with that length, so any other is damage.
    if (h.key_length != kCdxDirKeyLength) return not_index(index, index->file.name);
    st->is_directory = 1;
    tag->key_type = 'C';
    return set_key_routines(tag);
  }
  int elen = h.expr_length, flen = (h.options & kCdxFilter) ? h.filter_length : 0;
  const char* etext = reinterpret_cast<const char*>(image + kCdxHExprText);
  if (elen < 1 || elen > kCdxHeaderSize - kCdxHExprText || flen > kCdxHeaderSize - kCdxHExprText - elen)
    return refuse("Key expression length damaged");
  if (dbIstored_expression_check(tag->code, etext, elen, index->file.name, tag->name) != 0) return -1;
  st->expr_text = text_copy(tag->code, etext, static_cast<int>(strnlen(etext, elen)));
  if (!st->expr_text) return -1;
  dbUtrim(st->expr_text, elen);
  char missing[20];
  if (dbEmissing_function(Config::foxpro, st->expr_text, missing, sizeof missing)) return open_unusable(tag, flen > 0 ? etext + elen : nullptr, flen);
  tag->expr = dbEparse_as(index->data, st->expr_text, Config::foxpro);
  if (!tag->expr) return -1;
  char* result = nullptr;
  int len = dbEkey_blank(tag->expr, &result);
  if (len < 0) return -1;
  tag->key_type = static_cast<char>(tag->expr->type);
  // A key whose width depends on the data was given the width of a blank
  // record when the tag was built, as every build here gives it.
  if (key_length_for(tag->key_type, len + tag->null_marker) != h.key_length) return refuse("Key length not the expression's");
  if (set_key_routines(tag) < 0) return -1;
  if (flen > 0) {
    const char* ftext = etext + elen;
    st->filter_text = text_copy(tag->code, ftext, static_cast<int>(strnlen(ftext, flen)));
    if (!st->filter_text) return -1;
    dbUtrim(st->filter_text, flen);
    tag->filter = dbEparse_as(index->data, st->filter_text, Config::foxpro);
    if (!tag->filter) return -1;
    if (dbEvary(tag->filter, &result) < 0) return -1;
    if (tag->filter->type != kTypeLogical) return not_index(index, "Filter should be Logical");
  }
  return 0;
}

// Opens every tag the directory lists, in directory order.
int open_tags(DBIINDEX* index) {
  DBTGTAG* dir = index->directory;
  if (first(dir) < 0) return -1;
  DBBBLOCK* b = leaf_block(dir);
  if (b->current >= dbBcdx_count(b->page)) return 0;
  for (;;) {
    char name[kCdxDirKeyLength + 1];
    int n = dir->key_length < kCdxDirKeyLength ? dir->key_length : kCdxDirKeyLength;
    std::memcpy(name, b->key, static_cast<size_t>(n));
    name[n] = '\0';
    long pos = static_cast<long>(block_recno(b, dir->key_length));
    DBTGTAG* tag = tag_new(index, name);
    if (!tag) return -1;
    if (tag_open_header(tag, pos, false) < 0) return -1;
    int r = step_next(dir);
    if (r < 0) return -1;
    if (r == 0) break;
    b = leaf_block(dir);
  }
  return blocks_drop(dir);
}

}  // namespace

int directory_refresh(DBIINDEX* index) {
  DBTGTAG* dir = index->directory;
  dir->root = -1;
  if (first(dir) < 0) return -1;
  for (DBBBLOCK* b = leaf_block(dir); b && b->current < dbBcdx_count(b->page); b = leaf_block(dir)) {
    char name[kCdxDirKeyLength + 1];
    int n = dir->key_length < kCdxDirKeyLength ? dir->key_length : kCdxDirKeyLength;
    std::memcpy(name, b->key, static_cast<size_t>(n));
    while (n > 0 && name[n - 1] == ' ') --n;
    name[n] = '\0';
    dbUupper(name);
    long pos = static_cast<long>(block_recno(b, dir->key_length));
    for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) {
      auto* tag = reinterpret_cast<DBTGTAG*>(l);
      if (std::strcmp(tag->name, name) == 0 && pos % kCdxNodeSize == 0 && pos > 0) tag->header_pos = pos;
    }
    int r = step_next(dir);
    if (r < 0) return -1;
    if (r == 0) break;
  }
  path_clear(dir);
  return 0;
}

// Drops the cached nodes and the held pages (written first unless the
// context is in error state), frees every tag and the file state, and
// closes the file. The
// caller has flushed and unlocked; the index record itself stays.
namespace {

int close_all(DBIINDEX* index, bool write) {
  int rc = 0;
  auto close_tag = [&](DBTGTAG* tag) {
    if (write ? blocks_drop(tag) < 0 : (blocks_discard(tag), false)) rc = -1;
    tag_free(tag);
  };
  while (index->tags.last) {
    auto* tag = reinterpret_cast<DBTGTAG*>(index->tags.last);
    dbLremove(&index->tags, &tag->link);
    close_tag(tag);
  }
  if (index->directory) close_tag(index->directory);
  index->directory = nullptr;
  index->read_locked = nullptr;
  if (CDXFILE* f = file_of(index)) {
    if (write && held_write(index) < 0) rc = -1;
    held_release(index);
    Config config = index->code->config;
    std::free(f->keys);
    std::free(f->recnos);
    dbUfree(config, f);
    index->format_state = nullptr;
  }
  if (index->file.handle != -1 && dbHclose(&index->file) < 0) rc = -1;
  return rc;
}

}  // namespace

int close_index(DBIINDEX* index) { return close_all(index, true); }

namespace {

// The file name: the given one with the extension CDX when it has none, or
// the table's with its extension made CDX; found whatever its letter case.
void file_name(DBDDATA* data, const char* name, char* out) {
  if (name) {
    dbUncpy(out, name, kNameMax - 4);
    dbUname_ext(out, kNameMax, "CDX", 0);
  } else {
    dbUncpy(out, data->file.name ? data->file.name : "", kNameMax - 4);
    dbUname_ext(out, kNameMax, "CDX", 1);
    dbUname_case(out, data->file.name ? data->file.name : "");
  }
  dbUname_find(out, kNameMax);
}

}  // namespace

DBIINDEX* fail_open(DBIINDEX* index) {
  // Nothing was changed: the cached nodes are dropped unwritten.
  close_all(index, false);
  dbIindex_free(index);
  return nullptr;
}

DBIINDEX* open_file(DBDDATA* data, const char* name, int handle, bool create) {
  DBCCODE* code = data->code;
  char fname[kNameMax];
  file_name(data, name, fname);
  DBIINDEX* index = dbIindex_new(data, fname, &kFormat);
  if (!index) return nullptr;
  index->file.handle = -1;
  auto* f = static_cast<CDXFILE*>(dbUalloc(code->config, sizeof(CDXFILE)));
  if (!f) {
    dbIindex_free(index);
    dbUerror(code, e_memory, nullptr);
    return nullptr;
  }
  std::memset(f, 0, sizeof *f);
  index->format_state = f;
  int rc;
  if (create) rc = dbIcheck_name_not_open(data, nullptr, fname) != 0 ? -1 : dbHcreate(&index->file, code, fname, 1);
  else if (handle >= 0) rc = dbHopen(&index->file, code, fname, 1, handle);
  else rc = dbHopen_name(&index->file, code, fname, 1);
  if (rc == 0) index->file.owner = &data->file;
  if (rc == 0 && !create) rc = dbIcheck_not_open(data, nullptr, index->file.handle, fname);
  if (rc != 0) return fail_open(index);
  return index;
}

DBIINDEX* finish_open(DBIINDEX* index) {
  dbLadd(&index->data->index_list, &index->link);
  dbIregister_table_ops();
  dbDlocks_choose(index->data);
  return index;
}

// Reads the file header, the directory and every tag header of a file just
// opened. False after a report.
bool read_headers(DBIINDEX* index, const char* name) {
  CDXFILE* f = file_of(index);
  index->file_length = dbHlength(&index->file);
  if (index->file_length < 0) return false;
  if (index->file_length < kCdxHeaderSize) {
    not_index(index, index->file.name);
    return false;
  }
  char base[kNameMax];
  dbUname_piece(base, kNameMax, name ? index->file.name : "", 0, 0);
  uint8_t image[kCdxNodeSize];
  if (dbHread(&index->file, 0, image, kCdxNodeSize) < 0) return false;
  dbBcdx_head_read(image, &f->head);
  index->change_seen = f->head.counter;
  if (f->head.options & kCdxCompound) {
    DBTGTAG* dir = tag_new(index, base);
    if (!dir) return false;
    dbLremove(&index->tags, &dir->link);
    index->directory = dir;
    return tag_open_header(dir, 0, true) >= 0 && open_tags(index) >= 0;
  }
  // A file without the compound bit is one tag whose header is the file's.
  DBTGTAG* tag = tag_new(index, base);
  return tag && tag_open_header(tag, 0, false) >= 0;
}

}  // namespace zephol::engine::cdx

namespace zephol::engine {

using namespace cdx;

DBIINDEX* dbIopen_cdx(DBDDATA* data, const char* name, int handle) {
  if (!data || !data->code) dbUsevere(Config::foxpro, e_parm, "dbIopen()", nullptr);
  DBCCODE* code = data->code;
  if (code->error_code < 0) return nullptr;
  DBIINDEX* index = open_file(data, name, handle, false);
  if (!index) return nullptr;
  // Its keys are for records the table no longer has, or its nodes were
  // cut short: only a rebuild uses it.
  if (dbIrefuse_pending(data, index->file.name) != 0) return fail_open(index);
  // What a rebuild killed half way left beside the file goes.
  dbHtemp_sweep(index->file.name);
  // The headers are read under the file's lock byte, shared, so that no
  // writer is half way through a change (a root past the length read).
  if (dbIopen_lock(&index->file, dbIlock_pos(Config::foxpro)) != 0) return fail_open(index);
  if (!read_headers(index, name)) {
    // The lock goes with a failed open too: the descriptor may be a
    // duplicate whose open file outlives it. The first error is kept.
    int16_t error = code->error_code;
    code->error_code = 0;
    dbHunlock(&index->file, dbIlock_pos(Config::foxpro), kIndexLockLength);
    code->error_code = error;
    return fail_open(index);
  }
  if (dbHunlock(&index->file, dbIlock_pos(Config::foxpro), kIndexLockLength) < 0) return fail_open(index);
  return finish_open(index);
}

}  // namespace zephol::engine
