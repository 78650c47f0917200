// Index group files (Clipper configuration): a list of NTX files opened
// together as one index when a table is opened with auto_open on.
//
// Layout (integers little-endian):
//   0    2    n: number of entries
//   2    ...  n entries: a 2-byte length, then that many characters of an
//             NTX file name (no terminator), relative to the group file's
//             directory
#include <climits>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/index/ntx_tree.h"

namespace zephol::engine {

namespace {

constexpr int kGroupNameMax = 257;

int group_error(DBCCODE* code, const char* what, const char* file) {
  if (code->error_code >= 0) dbUerror(code, e_info, what, file, nullptr);
  return -1;
}

// Opens every NTX file the group lists into `index`: 0 or -1.
int read_group(DBDDATA* data, DBIINDEX* index, DBHFILE* group) {
  DBCCODE* code = data->code;
  uint8_t raw[2];
  if (dbHread_part(group, 0, raw, 2) != 2) return group_error(code, "Error reading group file in dbIopen()", group->name);
  unsigned count = dbBget16le(raw);
  char dir[PATH_MAX];
  size_t dir_len = static_cast<size_t>(dbUname_path(dir, sizeof dir, group->name));
  long pos = 2;
  for (unsigned i = 0; i < count; ++i) {
    if (dbHread_part(group, pos, raw, 2) != 2) return group_error(code, "Error reading group file in dbIopen()", group->name);
    unsigned len = dbBget16le(raw);
    char name[PATH_MAX];
    if (len == 0 || len > kGroupNameMax || dir_len + len + 1 > sizeof name ||
        dbHread_part(group, pos + 2, name + dir_len, len) != len)
      return group_error(code, "Error reading group file in dbIopen()", group->name);
    std::memcpy(name, dir, dir_len);
    name[dir_len + len] = '\0';
    pos += 2 + static_cast<long>(len);
    if (!dbTgopen(data, index, name, -1)) return -1;
  }
  return 0;
}

}  // namespace

DBIINDEX* dbIopen_group(DBDDATA* data, const char* name) {
  DBCCODE* code = data->code;
  if (code->error_code < 0) return nullptr;
  // The group file: the given name or the table's, with the extension CGP.
  char file[PATH_MAX];
  const char* source = name ? name : data->file.name;
  if (!source || std::strlen(source) + 5 > sizeof file) {
    dbUerror(code, e_open, "Set DBCCODE.auto_open to 'off'", nullptr);
    return nullptr;
  }
  std::strcpy(file, source);
  dbUname_ext(file, sizeof file, "CGP", 1);
  dbUname_case(file, source);
  dbUname_find(file, sizeof file);

  DBIINDEX* index = dbIindex_new(data, file, &ntx::kFormat);
  if (!index) return nullptr;
  DBHFILE* group = &index->group_file;
  int saved_open_error = code->open_error;
  code->open_error = 0;
  int rc = dbHopen_name(group, code, file, 1);
  code->open_error = static_cast<int16_t>(saved_open_error);
  if (rc != 0) {
    code->error_code = 0;
    dbUerror(code, e_open, "Set DBCCODE.auto_open to 'off'", file, nullptr);
    dbIindex_free(index);
    return nullptr;
  }
  rc = dbHlock(group, LOCK_BASE, LOCK_FILE_LENGTH) != 0 ? group_error(code, "Error locking in dbIopen()", file) : 0;
  if (rc == 0) {
    rc = read_group(data, index, group);
    int16_t saved = code->error_code;
    code->error_code = 0;
    if (dbHunlock(group, LOCK_BASE, LOCK_FILE_LENGTH) != 0 && rc == 0) rc = group_error(code, "Error unlocking group file in dbIopen()", file);
    if (rc != 0 && saved < 0) code->error_code = saved;
  }
  // The group file is closed once its list is read; the index keeps its tags.
  int16_t saved = code->error_code;
  code->error_code = 0;
  if (dbHclose(group) != 0 && rc == 0) rc = group_error(code, "Error closing group file", file);
  if (saved < 0) code->error_code = saved;
  if (rc != 0) {
    // The tags opened so far go with the index.
    saved = code->error_code;
    code->error_code = 0;
    ntx::close_index(index);
    dbIindex_free(index);
    code->error_code = saved;
    return nullptr;
  }
  dbLadd(&data->index_list, &index->link);
  dbIregister_table_ops();
  dbDlocks_choose(data);
  return index;
}

int dbDopen_group(DBDDATA* data) {
  if (data->code->config != Config::clipper) return 0;
  return dbIopen_group(data, nullptr) ? 0 : -1;
}

}  // namespace zephol::engine
