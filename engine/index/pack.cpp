// Pack and Zap (pack.h): the rewrite, then the index rebuilds.
#include "engine/index/pack.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/index/index_pending.h"

namespace zephol::engine {

namespace {

constexpr int kProductionIndexAt = 28;

bool is_cdx(const char* name) {
  size_t n = std::strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".CDX") == 0;
}

bool same_file(const char* a, const char* b) {
  struct stat sa{}, sb{};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The table open in one configuration for the rebuilds.
struct Engine {
  DBCCODE code{};
  DBDDATA* data = nullptr;
  bool started = false;
};

DBDDATA* table_in(Engine* e, Config config, const char* path) {
  if (!e->started) {
    dbDinit_config(&e->code, config);
    e->code.auto_open = 0;
    e->started = true;
    e->data = dbDopen(&e->code, path, ::open(path, O_RDWR | O_CLOEXEC));
  }
  return e->data;
}

// The table's production CDX into *out (empty when its header flags none
// or the file is not there): 0, or -1 when the header cannot be read (a
// production index is then never silently left out).
int production_of(const char* path, std::string* out) {
  out->clear();
  uint8_t head[32] = {};
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  ssize_t n = fd >= 0 ? ::pread(fd, head, sizeof head, 0) : -1;
  if (fd >= 0) ::close(fd);
  if (n < static_cast<ssize_t>(sizeof head)) return -1;
  if (!(head[kProductionIndexAt] & 1)) return 0;
  std::string name(path);
  name.resize(name.size() + 8, '\0');
  dbRderived_name(name.data(), static_cast<int>(name.size()), path, "CDX");
  name.resize(std::strlen(name.c_str()));
  if (::access(name.c_str(), F_OK) == 0) *out = name;
  return 0;
}

// The records of the table and how many are marked deleted, read straight
// from the file (as far as the header's count and the file both go): 0, or
// -1 when the file cannot be read.
int count_deleted(const char* path, long* records, long* deleted) {
  *records = *deleted = 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t head[12] = {};
  struct stat st{};
  bool ok = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && ::fstat(fd, &st) == 0;
  long header_length = head[8] | (head[9] << 8), record_length = head[10] | (head[11] << 8);
  long counted = static_cast<long>(head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<uint32_t>(head[7]) << 24));
  ok = ok && record_length > 0 && header_length > 0;
  long on_disk = ok && st.st_size > header_length ? (st.st_size - header_length) / record_length : 0;
  long total = counted >= 0 && counted < on_disk ? counted : on_disk;
  std::vector<char> buffer(1 << 20);
  long per_read = ok ? static_cast<long>(buffer.size()) / record_length : 0;
  for (long at = 0; ok && at < total && per_read > 0; at += per_read) {
    long n = total - at < per_read ? total - at : per_read;
    size_t bytes = static_cast<size_t>(n * record_length);
    ok = ::pread(fd, buffer.data(), bytes, header_length + at * record_length) == static_cast<ssize_t>(bytes);
    for (long r = 0; ok && r < n; ++r) *deleted += buffer[static_cast<size_t>(r * record_length)] == '*';
  }
  ::close(fd);
  *records = total;
  return ok ? 0 : -1;
}

int rebuild(DBDDATA* data, const char* name, const DBIPROGRESS* progress) {
  // An index the table's mark names after the rewrite is rebuilt here.
  DBIINDEX* index = dbIopen_to_rebuild(data, name, -1);
  if (!index) return -1;
  int rc = dbIreindex(index, progress);
  int closed = dbIclose(index);
  return rc ? rc : closed;
}

}  // namespace

std::string dbRproduction_index(const char* path) {
  std::string name;
  production_of(path, &name);
  return name;
}

int dbRreindex_files(const char* path, const char* const* indexes, int index_count, int production,
                     const DBIPROGRESS* progress) {
  std::vector<std::string> names;
  for (int i = 0; i < index_count; ++i) names.emplace_back(indexes[i]);
  std::string own = production ? dbRproduction_index(path) : std::string();
  bool listed = false;
  for (const std::string& n : names) listed = listed || (!own.empty() && same_file(n.c_str(), own.c_str()));
  if (!own.empty() && !listed) names.push_back(own);

  Engine clipper, foxpro;
  int result = 0;
  for (const std::string& name : names) {
    bool cdx = is_cdx(name.c_str());
    DBDDATA* data = cdx ? table_in(&foxpro, Config::foxpro, path) : table_in(&clipper, Config::clipper, path);
    int rc = data ? rebuild(data, name.c_str(), progress) : -1;
    if (rc && (result == 0 || (rc < 0 && result > 0))) result = rc;
  }
  for (Engine* e : {&clipper, &foxpro})
    if (e->data) dbDclose(e->data);
  return result;
}

namespace {

// Every index the pack will rebuild: the ones given and the production CDX
// (once), each opened on the table as it is now, so that one that cannot be
// rebuilt stops the pack before the table is touched. 0 or an error
// (reported by the open).
int check_indexes(const char* path, const std::vector<std::string>& names) {
  Engine clipper, foxpro;
  int rc = 0;
  for (const std::string& name : names) {
    bool cdx = is_cdx(name.c_str());
    DBDDATA* data = cdx ? table_in(&foxpro, Config::foxpro, path) : table_in(&clipper, Config::clipper, path);
    DBIINDEX* index = data ? dbIopen(data, name.c_str(), -1) : nullptr;
    if (!index) {
      rc = -1;
      break;
    }
    if (dbIclose(index) < 0) {
      rc = -1;
      break;
    }
  }
  for (Engine* e : {&clipper, &foxpro})
    if (e->data) dbDclose(e->data);
  return rc;
}

// The index files of the pack: those given, then the production CDX when
// it is not among them. 0, or -1 (reported) when the table's header cannot
// be read to find it.
int pack_indexes(const DBRPACK* pack, std::vector<std::string>* names) {
  for (int i = 0; i < pack->index_count; ++i) names->emplace_back(pack->indexes[i]);
  std::string own;
  if (pack->production && production_of(pack->path, &own) != 0) {
    DBCCODE code{};
    dbDinit_config(&code, Config::clipper);
    return dbUerror(&code, e_read, "File Name:", pack->path, nullptr);
  }
  bool listed = false;
  for (const std::string& n : *names) listed = listed || (!own.empty() && same_file(n.c_str(), own.c_str()));
  if (!own.empty() && !listed) names->push_back(own);
  return 0;
}

}  // namespace

int dbRpack(const DBRPACK* pack, DBRRESULT* result) {
  if (!pack || !pack->path) dbUsevere(Config::clipper, e_parm, "dbRpack()", nullptr);
  DBRRESULT local{};
  DBRRESULT* out = result ? result : &local;
  *out = DBRRESULT{};
  out->held.handle = -1;
  std::vector<std::string> names;
  if (pack_indexes(pack, &names) != 0 || check_indexes(pack->path, names) != 0) return -1;
  long records = 0, deleted = 0;
  if (count_deleted(pack->path, &records, &deleted) != 0) {
    DBCCODE code{};
    dbDinit_config(&code, Config::clipper);
    return dbUerror(&code, e_read, "File Name:", pack->path, nullptr);
  }
  int rc = 0;
  DBCCODE code{};  // the held table's file refers to it until it is closed
  // A table with nothing to remove is not rewritten: its backups stay the
  // copies from before the last pack that changed it.
  if (pack->zap ? records > 0 : deleted > 0) {
    dbDinit_config(&code, dbRconfig_of(pack->path));
    code.auto_open = 0;
    DBRPLAN plan{};
    plan.keep_none = pack->zap;
    plan.progress = pack->show_copy;
    plan.window = pack->window;
    // The mark names every index until it is rebuilt for the new table.
    std::vector<const char*> listed;
    for (const std::string& name : names) listed.push_back(name.c_str());
    plan.indexes = listed.data();
    plan.index_count = static_cast<int>(listed.size());
    // A rewrite that failed after its new table took the table's name (its
    // last directory sync) still has the indexes rebuilt for that table.
    if ((rc = dbRrewrite(&code, pack->path, &plan, out)) != 0 && out->held.handle < 0) return rc;
    out->replaced = 1;
  } else {
    out->kept = records;
    if (pack->show_copy) pack->show_copy(100, pack->window);
  }
  // Each index on its own, so that the ones left are known.
  for (const std::string& name : names) {
    const char* one[] = {name.c_str()};
    int r = dbRreindex_files(pack->path, one, 1, 0, pack->progress);
    if (r == 0 || r == r_unique) {
      ++out->rebuilt;
      if (r && rc == 0) rc = r;
      continue;
    }
    if (out->not_rebuilt++ == 0) dbUncpy(out->first_not_rebuilt, name.c_str(), sizeof out->first_not_rebuilt);
    if (rc >= 0) rc = r < 0 ? r : -1;
  }
  if (out->held.handle >= 0) dbHclose(&out->held);
  return rc;
}

}  // namespace zephol::engine
