// Recognising an index file that the table's context already has open.
//
// Locks belong to each open descriptor, so a second descriptor of a file
// that is already open conflicts with the first: its first lock would wait
// for a lock only this process could give back. The file is recognised by
// device and inode whatever name reached it (another letter case, a link, a
// relative path), and the second open is refused.
#include <sys/stat.h>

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

}  // namespace zephol::engine
