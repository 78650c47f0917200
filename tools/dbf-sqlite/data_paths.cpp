#include "tools/dbf-sqlite/data_paths.h"

#include <climits>
#include <cstdlib>

namespace zephol::dbfsql {

namespace {

// The directory as the file system resolves it, or "" when it does not exist.
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool inside(const std::string& file, const std::string& directory) {
  if (directory.empty()) return false;
  if (directory == "/") return true;
  return file.size() > directory.size() && file.compare(0, directory.size(), directory) == 0 &&
         file[directory.size()] == '/';
}

}  // namespace

std::vector<std::string> SplitPaths(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) paths.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

bool MayOpen(const ModuleOptions& options, const std::string& path, std::string* full, std::string* error) {
  *full = !path.empty() && path[0] == '/' ? path : options.directory + "/" + path;
  std::string file = resolved(*full);
  if (file.empty()) {
    *error = path + ": no such file";
    return false;
  }
  if (inside(file, resolved(options.directory))) return true;
  for (const std::string& allowed : options.allow_paths)
    if (inside(file, resolved(allowed))) return true;
  *error = path + ": not in the data directory (AllowPaths= of the data source names other directories)";
  return false;
}

}  // namespace zephol::dbfsql
