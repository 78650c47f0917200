// String and file-name utilities. Separators are '\' and ':' as on DOS and
// '/' as on Linux. Only the file-name part of a name is ever upper-cased:
// directories keep the letter case they have on disk.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/core/context.h"
#include "engine/core/support.h"

namespace zephol::engine {

namespace {

// Strings carry no context; their misuse reports use the Clipper box.
constexpr Config kNameConfig = Config::clipper;

bool is_separator(char c) { return c == '\\' || c == ':' || c == '/'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Index just after the last separator (0 when there is none).
int file_start(const char* name) {
  int start = 0;
  for (int i = 0; name[i]; ++i)
    if (is_separator(name[i])) start = i + 1;
  return start;
}

// Index of the extension's '.', after the last separator; -1 when none.
int ext_dot(const char* name) {
  int start = file_start(name), dot = -1;
  for (int i = start; name[i]; ++i)
    if (name[i] == '.') dot = i;
  return dot;
}

void upper_from(char* text, int from) {
  for (char* p = text + from; *p; ++p) *p = upper(*p);
}

bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

bool has_upper(const char* b, const char* e) {
  for (; b < e; ++b)
    if (*b >= 'A' && *b <= 'Z') return true;
  return false;
}
bool has_lower(const char* b, const char* e) {
  for (; b < e; ++b)
    if (*b >= 'a' && *b <= 'z') return true;
  return false;
}

}  // namespace

int dbUncpy(char* out, const char* in, int size) {
  if (size <= 0) dbUsevere(kNameConfig, e_parm, "dbUncpy()", nullptr);
  int n = 0;
  while (n < size - 1 && in[n]) {
    out[n] = in[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}

void dbUname_piece(char* out, int size, const char* name, int keep_path, int keep_ext) {
  int start = file_start(name);
  int dot = ext_dot(name);
  int from = keep_path ? 0 : start;
  int to = keep_ext || dot < 0 ? static_cast<int>(std::strlen(name)) : dot;
  if (size <= 0 || to - from > size - 1) dbUsevere(kNameConfig, e_result, "dbUname_piece()", nullptr);
  std::memcpy(out, name + from, static_cast<size_t>(to - from));
  out[to - from] = '\0';
  upper_from(out, start - from);
}

void dbUname_ext(char* name, int size, const char* ext, int replace) {
  int dot = ext_dot(name);
  if (dot < 0 || replace) {
    int pos = dot < 0 ? static_cast<int>(std::strlen(name)) : dot;
    if (*ext == '.') ++ext;
    // An extension has at most three characters.
    int n = static_cast<int>(std::strlen(ext));
    if (n > 3) n = 3;
    if (pos + n + 2 >= size) dbUsevere(kNameConfig, e_result, "dbUname_ext()", nullptr);
    name[pos] = '.';
    std::memcpy(name + pos + 1, ext, static_cast<size_t>(n));
    name[pos + 1 + n] = '\0';
  }
  upper_from(name, file_start(name));
}

int dbUname_path(char* out, int size, const char* name) {
  int start = file_start(name);
  if (start > size - 1) dbUsevere(kNameConfig, e_result, "dbUname_path()", nullptr);
  std::memcpy(out, name, static_cast<size_t>(start));
  out[start] = '\0';
  return start;
}

void dbUtrim(char* text, int size) {
  int n = 0;
  while (n < size && text[n]) ++n;
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void dbUupper(char* text) { upper_from(text, 0); }

int dbUname_find(char* name, int size) {
  struct stat st;
  if (!*name || ::stat(name, &st) == 0) return 0;
  int start = file_start(name);
  const char* file = name + start;
  if (!*file) return 0;
  // A DOS drive or a trailing '\' is no directory on Linux; only '/' ends one.
  if (start > 0 && name[start - 1] != '/') return 0;
  const std::string dir = start > 0 ? std::string(name, static_cast<size_t>(start)) : std::string(1, '.');
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  // Of several names that differ only in case, the smallest wins, so the
  // choice does not depend on the directory's order.
  std::string best;
  while (const dirent* e = ::readdir(d))
    if (equal_nocase(e->d_name, file) && (best.empty() || best > e->d_name)) best = e->d_name;
  ::closedir(d);
  if (best.empty() || start + static_cast<int>(best.size()) > size - 1) return 0;
  std::memcpy(name + start, best.c_str(), best.size() + 1);
  return 1;
}

void dbUname_case(char* derived, const char* source) {
  const char* src_file = source + file_start(source);
  int src_dot = ext_dot(source);
  const char* src_base_end = src_dot < 0 ? source + std::strlen(source) : source + src_dot;
  const char* src_ext = src_dot < 0 ? nullptr : source + src_dot + 1;
  const char* src_end = source + std::strlen(source);

  char* file = derived + file_start(derived);
  int dot = ext_dot(derived);
  char* base_end = dot < 0 ? derived + std::strlen(derived) : derived + dot;

  // Base name: the source's spelling when it is the same name, otherwise
  // lower case when the source writes its base name in lower case.
  bool src_base_lower = has_lower(src_file, src_base_end) && !has_upper(src_file, src_base_end);
  size_t base_len = static_cast<size_t>(base_end - file);
  if (base_len == static_cast<size_t>(src_base_end - src_file) &&
      [&] {
        for (size_t i = 0; i < base_len; ++i)
          if (upper(file[i]) != upper(src_file[i])) return false;
        return true;
      }()) {
    std::memcpy(file, src_file, base_len);
  } else if (src_base_lower) {
    for (char* p = file; p < base_end; ++p) *p = lower(*p);
  }

  // Extension: lower case when the source's is (or, without one, when the
  // source's base name is).
  if (dot >= 0) {
    bool ext_lower = src_ext ? has_lower(src_ext, src_end) && !has_upper(src_ext, src_end) : src_base_lower;
    if (ext_lower)
      for (char* p = derived + dot + 1; *p; ++p) *p = lower(*p);
  }
}

}  // namespace zephol::engine
