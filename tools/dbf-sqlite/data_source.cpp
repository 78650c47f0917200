#include "tools/dbf-sqlite/data_source.h"

#include <odbcinst.h>
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

namespace zephol::dbfsql {

namespace {

// The keys a data source of the extension may set.
constexpr const char* kKeys[] = {"DataDirectory", "Deleted", "AllowPaths", "CodePage", "LockWait"};

std::string profile(const char* section, const char* key) {
  std::vector<char> value(section ? 4096 : 65536, '\0');
  SQLGetPrivateProfileString(section, key, "", value.data(), static_cast<int>(value.size()), "odbc.ini");
  return std::string(value.data(), value.size());
}

// The data sources of odbc.ini, the user's and the system's.
std::vector<std::string> sections() {
  std::vector<std::string> names;
  const std::string list = profile(nullptr, nullptr);
  for (size_t start = 0; start < list.size() && list[start];) {
    size_t end = list.find('\0', start);
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string key_of(const std::string& section, const char* key) {
  std::string v = profile(section.c_str(), key);
  return v.substr(0, v.find('\0'));
}

// The database a Database= value names as sqlite3_db_filename gives it for
// an in-memory one: NAME of `file:NAME?...` with vfs=memdb, "" for
// `:memory:` or mode=memory.
std::string database_name(const std::string& value) {
  if (value.empty() || value == ":memory:") return std::string();
  if (value.compare(0, 5, "file:") != 0) return value;
  const size_t query = value.find('?');
  const std::string params = query == std::string::npos ? std::string() : value.substr(query) + "&";
  if (params.find("mode=memory&") != std::string::npos) return std::string();
  return value.substr(5, query == std::string::npos ? std::string::npos : query - 5);
}

std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Whether a LoadExt= list (comma-separated) names `extension`.
bool loads(const std::string& list, const std::string& extension) {
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start && resolved(list.substr(start, end - start)) == extension) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool DataSource::Find(const char* database, const std::string& extension, std::string* error) {
  database_ = database;
  const std::string name = database ? database : "";
  const std::string self = resolved(extension);
  std::vector<std::string> found;
  for (const std::string& section : sections()) {
    if (database_name(key_of(section, "Database")) != name) continue;
    // An unnamed in-memory database could be any data source's: only
    // those loading this extension count.
    if (name.empty() && !loads(key_of(section, "LoadExt"), self)) continue;
    found.push_back(section);
  }
  if (found.empty()) return true;
  section_ = found[0];
  for (size_t i = 1; i < found.size(); ++i)
    for (const char* key : kKeys)
      if (key_of(found[i], key) != key_of(section_, key)) {
        *error = "the data sources " + section_ + " and " + found[i] + " open the same database (" +
                 (name.empty() ? std::string(":memory:") : name) + ") with different " + key +
                 "=; give each a database of its own, Database=file:NAME?vfs=memdb";
        return false;
      }
  return true;
}

std::string DataSource::Key(const char* key) const {
  if (database_ && *database_)
    for (int i = 0; const char* k = sqlite3_uri_key(database_, i); ++i)
      if (::strcasecmp(k, key) == 0) {
        const char* v = sqlite3_uri_parameter(database_, k);
        return v ? v : "";
      }
  return section_.empty() ? std::string() : key_of(section_, key);
}

}  // namespace zephol::dbfsql
