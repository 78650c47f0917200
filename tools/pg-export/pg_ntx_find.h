// The NTX files of a directory matched with its tables. An NTX file names
// no table, so it goes to the one table its key and FOR condition can be
// evaluated on, giving the key length the file stores; among several that
// fit, to the one whose name begins the file's (CUSTNAME.NTX: CUST). One
// that fits none, or several alike, is left out with a note.
#pragma once

#include <string>
#include <vector>

namespace zephol::pgexport {

// For each of `tables`, the files of `ntx_files` that are its indexes.
std::vector<std::vector<std::string>> find_ntx_indexes(const std::vector<std::string>& tables,
                                                       const std::vector<std::string>& ntx_files,
                                                       std::vector<std::string>* notes);

}  // namespace zephol::pgexport
