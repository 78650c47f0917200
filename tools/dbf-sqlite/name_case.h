// The further names a table gets so that SQL finds it in any letter case:
// SQLite compares names ignoring the case of A-Z only, so a name with other
// letters (café, ΑΘΗΝΑ, Москва) is reached in their other case through
// names of its own.
#pragma once

#include <string>
#include <vector>

namespace zephol::dbfsql {

// The Unicode lower-case, upper-case and title-case (first letter) forms of
// the UTF-8 name `name` that SQLite does not already take for it (those
// that differ from it and from each other in more than the case of A-Z);
// none when every letter is one of A-Z or the name is not UTF-8.
std::vector<std::string> OtherCaseForms(const std::string& name);

// `name` with A-Z in upper case: what SQLite compares of a name.
std::string AsciiUpper(std::string name);

}  // namespace zephol::dbfsql
