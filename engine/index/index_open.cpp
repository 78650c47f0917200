// Recognising an index file that the table's context already has open.
//
// Locks belong to each open descriptor, so a second descriptor of a file
// that is already open conflicts with the first: its first lock would wait
// for a lock only this process could give back. The file is recognised by
// device and inode whatever name reached it (another letter case, a link, a
// relative path), and the second open is refused.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/field.h"
#include "engine/core/lock_place.h"
#include "engine/expr/expr.h"
#include "engine/index/index.h"

namespace zephol::engine {

namespace {

bool same_file(const DBHFILE& file, const struct stat& wanted) {
  struct stat st;
  return file.handle >= 0 && ::fstat(file.handle, &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino;
}

bool index_has(const DBIINDEX* index, const struct stat& wanted) {
  if (same_file(index->file, wanted)) return true;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l))
    if (same_file(reinterpret_cast<DBTGTAG*>(l)->file, wanted)) return true;
  return false;
}

int check(DBDDATA* data, const DBIINDEX* filling, const struct stat& wanted, const char* name) {
  DBCCODE* code = data->code;
  bool open = filling && index_has(filling, wanted);
  for (DBLLINK* d = dbLfirst(&code->data_list); d && !open; d = dbLnext(&code->data_list, d)) {
    auto* table = reinterpret_cast<DBDDATA*>(d);
    for (DBLLINK* l = dbLfirst(&table->index_list); l && !open; l = dbLnext(&table->index_list, l))
      open = index_has(reinterpret_cast<DBIINDEX*>(l), wanted);
  }
  if (!open) return 0;
  return dbUerror(code, e_open, "Index already open", "File Name:", name, nullptr);
}

}  // namespace

int dbIcheck_not_open(DBDDATA* data, const DBIINDEX* filling, int handle, const char* name) {
  struct stat st;
  if (handle < 0 || ::fstat(handle, &st) != 0) return 0;
  return check(data, filling, st, name);
}

int dbIcheck_name_not_open(DBDDATA* data, const DBIINDEX* filling, const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0) return 0;
  return check(data, filling, st, name);
}

int dbIopen_lock(DBHFILE* file, long pos) {
  DBCCODE* code = file->code;
  int16_t lock_wait = code->lock_wait;
  code->lock_wait = 1;
  int rc = dbHlock_mode(file, pos, kIndexLockLength, 0);
  code->lock_wait = lock_wait;
  if (rc == 0) return 0;
  if (code->error_code >= 0) dbUerror(code, e_lock, "File Name:", file->name, "Lock still held by another user", nullptr);
  return -1;
}

}  // namespace zephol::engine

namespace zephol::engine {

int dbIstored_expression_check(DBCCODE* code, const char* text, int area, const char* file, const char* tag) {
  const char* why = nullptr;
  int n = static_cast<int>(strnlen(text, static_cast<size_t>(area)));
  if (n == area) why = "Key expression is not terminated";
  else {
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    int start = 0;
    while (start < n && (text[start] == ' ' || text[start] == '\t')) ++start;
    if (start == n) why = "Key expression is empty";
  }
  if (!why) return 0;
  if (tag) return dbUerror(code, e_index, why, "File Name:", file, "For tag", tag, nullptr);
  return dbUerror(code, e_index, why, "File Name:", file, nullptr);
}

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// True when `name` appears in `source` as a whole word, in any letter case.
bool names_field(const char* source, const char* name) {
  size_t n = std::strlen(name);
  for (const char* p = source; *p; ++p) {
    if ((p != source && word_char(p[-1])) || strncasecmp(p, name, n) != 0 || word_char(p[n])) continue;
    return true;
  }
  return false;
}

}  // namespace

int dbTgempty_key_error(DBTGTAG* tag, const char* where) {
  DBEEXPR* expr = tag->expr;
  DBDDATA* data = expr ? expr->data : tag->index->data;
  const char* source = expr && expr->source ? expr->source : "";
  for (int i = 0; data && i < data->field_count; ++i) {
    const DBFFIELD& f = data->fields[i];
    if (f.length != 0 || !names_field(source, f.name)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "Field %s has length 0", f.name);
    return dbUerror(tag->code, e_info, where, text, "Expression:", source, nullptr);
  }
  return dbUerror(tag->code, e_info, where, "Key expression gives an empty key", "Expression:", source, nullptr);
}

}  // namespace zephol::engine
