// Which files SQL may open as tables and indexes: those of the data
// directory, and of the directories the data source allows besides it. A
// query must not reach a file elsewhere by naming its path.
#pragma once

#include <string>
#include <vector>

namespace zephol::dbfsql {

// What the module is told when it is registered on a connection.
struct ModuleOptions {
  bool deleted = false;                  // deleted records are rows
  std::string directory;                 // the data directory
  std::vector<std::string> allow_paths;  // further directories whose files may be opened
  int codepage = 0;                      // every table's code page; 0: the one its header declares
};

// The directories of a colon-separated list ("/a:/b"), empty ones left out.
std::vector<std::string> SplitPaths(const std::string& list);

// Whether `path` (a relative one is taken in the data directory) is a file
// of the data directory or of an allowed one, symbolic links resolved: true
// with *full set to its full path, false with *error saying why not.
bool MayOpen(const ModuleOptions& options, const std::string& path, std::string* full, std::string* error);

}  // namespace zephol::dbfsql
