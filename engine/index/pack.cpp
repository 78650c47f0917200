// Pack and Zap (pack.h): the rewrite, then the index rebuilds.
#include "engine/index/pack.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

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

int rebuild(DBDDATA* data, const char* name, const DBIPROGRESS* progress) {
  DBIINDEX* index = dbIopen(data, name, -1);
  if (!index) return -1;
  int rc = dbIreindex(index, progress);
  int closed = dbIclose(index);
  return rc ? rc : closed;
}

}  // namespace

std::string dbRproduction_index(const char* path) {
  uint8_t head[32] = {};
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  ssize_t n = fd >= 0 ? ::pread(fd, head, sizeof head, 0) : 0;
  if (fd >= 0) ::close(fd);
  if (n <= kProductionIndexAt || !(head[kProductionIndexAt] & 1)) return {};
  std::string name(path);
  name.resize(name.size() + 8, '\0');
  dbRderived_name(name.data(), static_cast<int>(name.size()), path, "CDX");
  name.resize(std::strlen(name.c_str()));
  return ::access(name.c_str(), F_OK) == 0 ? name : std::string();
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

int dbRpack(const DBRPACK* pack, DBRRESULT* result) {
  if (!pack || !pack->path) dbUsevere(Config::clipper, e_parm, "dbRpack()", nullptr);
  DBCCODE code{};
  dbDinit_config(&code, dbRconfig_of(pack->path));
  code.auto_open = 0;
  DBRPLAN plan{};
  plan.keep_none = pack->zap;
  plan.progress = pack->show_copy;
  plan.window = pack->window;
  DBRRESULT local{};
  local.held.handle = -1;
  DBRRESULT* out = result ? result : &local;
  int rc = dbRrewrite(&code, pack->path, &plan, out);
  if (rc == 0) rc = dbRreindex_files(pack->path, pack->indexes, pack->index_count, pack->production, pack->progress);
  if (out->held.handle >= 0) dbHclose(&out->held);
  return rc;
}

}  // namespace zephol::engine
