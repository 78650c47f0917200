// Repairing a broken index: rebuilt from the table when its header is sound,
// else created again from the key expressions its file still holds.
#include "engine/index/repair.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/expr/expr.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index_pending.h"
#include "engine/index/ntx_format.h"

namespace zephol::engine {

namespace {

// The file's bytes, read quietly (a damaged file must not raise messages
// here: the caller reports what could not be read).
bool read_all(const char* file, std::string* out) {
  int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  out->clear();
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

// Copies a stored text of at most `area` bytes that must end with a NUL
// inside it and hold something besides blanks.
bool stored_text(const uint8_t* text, int area, char* out, size_t size) {
  size_t n = strnlen(reinterpret_cast<const char*>(text), static_cast<size_t>(area));
  if (n == static_cast<size_t>(area) || n >= size) return false;
  std::memcpy(out, text, n);
  out[n] = '\0';
  dbUtrim(out, static_cast<int>(n));
  return out[0] != '\0';
}

void base_name(char out[11], const char* file) { dbIbase_name(out, file); }

int ntx_stored(const std::string& f, const char* file, DBISTORED* out) {
  if (f.size() < static_cast<size_t>(kNtxPageSize)) return 0;
  const auto* page = reinterpret_cast<const uint8_t*>(f.data());
  std::memset(out, 0, sizeof *out);
  // A FOR condition or descending order is not kept by this engine's
  // builds: such a file is not created again in another form.
  if (dbBget16le(page) == 7 || page[kNtxDescendPos] != 0) return 0;
  if (!stored_text(page + kNtxExprPos, kNtxExprArea, out->expression, sizeof out->expression)) return 0;
  base_name(out->name, file);
  out->unique = page[kNtxUniquePos] != 0;
  return 1;
}

// A tag header at `pos`: its expressions and flags.
bool cdx_tag_stored(const std::string& f, long pos, DBISTORED* out) {
  if (pos < 0 || pos % kCdxNodeSize != 0 || pos + kCdxHeaderSize > static_cast<long>(f.size())) return false;
  const auto* image = reinterpret_cast<const uint8_t*>(f.data()) + pos;
  CDXHEAD h;
  dbBcdx_head_read(image, &h);
  int area = kCdxHeaderSize - kCdxHExprText;
  int elen = h.expr_length < 1 || h.expr_length > area ? area : h.expr_length;
  if (!stored_text(image + kCdxHExprText, elen, out->expression, sizeof out->expression)) return false;
  if (h.options & kCdxFilter) {
    // The filter follows the expression's stored length.
    int rest = area - elen;
    if (rest <= 0 || !stored_text(image + kCdxHExprText + elen, rest, out->filter, sizeof out->filter)) return false;
  }
  out->unique = (h.options & kCdxUnique) != 0;
  out->descending = h.descending != 0;
  return true;
}

// `lost` (when given) receives the names the directory lists whose
// headers cannot be read.
int cdx_stored(const std::string& f, const char* file, DBISTORED* out, int max, std::vector<std::string>* lost) {
  long size = static_cast<long>(f.size());
  if (size < kCdxHeaderSize + kCdxNodeSize) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(f.data());
  CDXHEAD head;
  dbBcdx_head_read(bytes, &head);
  if (!(head.options & kCdxCompound)) {
    std::memset(out, 0, sizeof *out);
    if (max < 1 || !cdx_tag_stored(f, 0, out)) return 0;
    base_name(out->name, file);
    return 1;
  }
  // The directory: tag names padded to 10 bytes, each with its header's
  // position as record number. Down the left edge to the first leaf, then
  // along the leaves.
  const int klen = kCdxDirKeyLength;
  long pos = head.root;
  CDXLEAF leaf;
  std::set<long> seen;
  for (int depth = 0;; ++depth) {
    if (depth > kIndexDepthMax || !dbBcdx_pos_ok(pos, size) || dbBcdx_check(bytes + pos, klen, &leaf) != 0) return 0;
    if (dbBcdx_attr(bytes + pos) & kCdxAttrLeaf) break;
    if (dbBcdx_count(bytes + pos) < 1) return 0;
    pos = dbBcdx_ichild(bytes + pos, klen, 0);
  }
  int found = 0;
  while (pos != -1 && found < max) {
    if (!dbBcdx_pos_ok(pos, size) || !seen.insert(pos).second || dbBcdx_check(bytes + pos, klen, &leaf) != 0 ||
        !(dbBcdx_attr(bytes + pos) & kCdxAttrLeaf))
      break;
    uint8_t keys[kCdxLSpace * kCdxDirKeyLength];
    uint32_t recnos[kCdxLSpace];
    int n = dbBcdx_lexpand(bytes + pos, &leaf, klen, ' ', keys, recnos);
    for (int i = 0; i < n && found < max; ++i) {
      DBISTORED* s = &out[found];
      std::memset(s, 0, sizeof *s);
      int len = klen;
      while (len > 0 && (keys[i * klen + len - 1] == ' ' || keys[i * klen + len - 1] == 0)) --len;
      if (len == 0) continue;
      std::memcpy(s->name, keys + i * klen, static_cast<size_t>(len));
      dbUupper(s->name);
      s->position = static_cast<long>(recnos[i]);
      if (cdx_tag_stored(f, s->position, s)) ++found;
      else if (lost) lost->emplace_back(s->name);
    }
    pos = dbBcdx_right(bytes + pos);
  }
  // In the order of their headers, as the file had them.
  std::stable_sort(out, out + found, [](const DBISTORED& a, const DBISTORED& b) { return a.position < b.position; });
  return found;
}

}  // namespace

namespace {

int stored_tags(Config config, const char* file, DBISTORED* out, int max, std::vector<std::string>* lost) {
  std::string f;
  if (!file || max < 1 || !read_all(file, &f)) return 0;
  return config == Config::foxpro ? cdx_stored(f, file, out, max, lost) : ntx_stored(f, file, out);
}

}  // namespace

int dbIstored_tags(Config config, const char* file, DBISTORED* out, int max) {
  return stored_tags(config, file, out, max, nullptr);
}

int dbIlost_tag_error(DBCCODE* code, const char* file, const char* tag, const char* why) {
  char text[96];
  std::snprintf(text, sizeof text, "Tag %s not created again: the file is left as it was", tag);
  return dbUerror(code, e_index, text, why ? why : "File Name:", file, nullptr);
}

namespace {

constexpr int kStoredMax = 64;  // tags read back from one damaged file

DBTGINFO info_of(const DBISTORED& s, const char* name, int16_t unique_code) {
  DBTGINFO info{};
  info.name = name;
  info.expression = s.expression;
  info.filter = s.filter;
  info.unique = s.unique ? unique_code : 0;
  info.descending = s.descending;
  return info;
}

bool compiles_quietly(DBDDATA* data, const char* text, Config format) {
  DBCCODE* code = data->code;
  int16_t field_name_error = code->field_name_error;
  code->field_name_error = 0;
  DBEEXPR* expr = dbEparse_as(data, text, format);
  code->field_name_error = field_name_error;
  dbEfree(expr);
  dbUset_error(code, 0);
  return expr != nullptr;
}

bool compiles(DBDDATA* data, const DBISTORED& s, Config format) {
  return compiles_quietly(data, s.expression, format) && (!s.filter[0] || compiles_quietly(data, s.filter, format));
}

// The file created again from the `n` tags `stored` (each tag in `lost`
// is reported and the file left as it is).
DBIINDEX* recreate_from(DBDDATA* data, const char* file, std::vector<DBISTORED>& stored, int n,
                        std::vector<std::string>& lost, const DBIPROGRESS* progress, int* how) {
  DBCCODE* code = data->code;
  const Config format = dbIformat_of(code, file, -1);
  if (n == 0 && lost.empty()) {
    dbUerror(code, e_index, "The key expression cannot be read: the index cannot be rebuilt", "File Name:", file, nullptr);
    return nullptr;
  }
  // Each tag that cannot be made again is named, and the file is then left
  // as it is: a tag whose header is unreadable, or whose expressions do not
  // compile against the table (tested quietly: the open that failed has
  // already said why).
  for (int i = 0; i < n; ++i)
    if (!compiles(data, stored[i], format)) lost.emplace_back(stored[i].name);
  for (const std::string& tag : lost) {
    dbUset_error(code, 0);
    dbIlost_tag_error(code, file, tag.c_str(), nullptr);
  }
  if (!lost.empty()) return nullptr;
  // A unique tag keeps the first record of each key, as opening it would.
  int16_t unique_code = code->default_unique ? code->default_unique : static_cast<int16_t>(r_unique_continue);
  // Every tag in one build into a new file: the damaged one stays until
  // all of them are built.
  DBIINDEX* index = nullptr;
  if (format == Config::foxpro) {
    std::vector<DBTGINFO> infos;
    std::vector<long> positions;
    for (int i = 0; i < n; ++i) {
      infos.push_back(info_of(stored[i], stored[i].name, unique_code));
      positions.push_back(stored[i].position);
    }
    index = dbIcreate_cdx_tags(data, file, infos.data(), positions.data(), n, progress);
  } else {
    DBTGINFO info = info_of(stored[0], file, unique_code);
    DBTGTAG* tag = dbTgcreate(data, &info, nullptr, progress);
    index = tag ? tag->index : nullptr;
  }
  if (index) *how = kRepairRecreated;
  return index;
}

void found_name(const char* name, char (&file)[PATH_MAX]) {
  dbUncpy(file, name, sizeof file - 5);
  dbUname_find(file, sizeof file);
}

DBIINDEX* recreate(DBDDATA* data, const char* name, const DBIPROGRESS* progress, int* how) {
  char file[PATH_MAX];
  found_name(name, file);
  std::vector<DBISTORED> stored(kStoredMax);
  std::vector<std::string> lost;
  int n = stored_tags(dbIformat_of(data->code, file, -1), file, stored.data(), kStoredMax, &lost);
  return recreate_from(data, file, stored, n, lost, progress, how);
}

// An index the table's mark names: one rebuilt in place when the kill came
// is made again from the definitions the mark keeps; a complete one left
// stale by a rewrite of the table is rebuilt (or, when it no longer opens,
// created again from the tags it holds). It then leaves the mark.
DBIINDEX* rebuild_pending(DBDDATA* data, const char* name, std::vector<DBISTORED>& tags, const DBIPROGRESS* progress,
                          int* how) {
  DBCCODE* code = data->code;
  char file[PATH_MAX];
  found_name(name, file);
  DBIINDEX* index = nullptr;
  if (!tags.empty()) {
    std::vector<std::string> lost;
    index = recreate_from(data, file, tags, static_cast<int>(tags.size()), lost, progress, how);
  } else if ((index = dbIopen_to_rebuild(data, file, -1)) != nullptr) {
    int rc = dbIreindex(index, progress);
    if (rc != 0) {
      if (rc == r_unique) dbUset_error(code, r_unique);
      dbIclose(index);
      return nullptr;
    }
    *how = kRepairReindexed;
  } else {
    dbUset_error(code, 0);
    index = recreate(data, file, progress, how);
  }
  if (index && dbIpending_done(data, file) != 0) {
    dbIclose(index);
    return nullptr;
  }
  return index;
}

}  // namespace

DBIINDEX* dbIrepair(DBDDATA* data, DBIINDEX* index, const char* name, const DBIPROGRESS* progress, int* how) {
  if (!data || !data->code || (!index && !name) || !how) dbUsevere(Config::clipper, e_parm, "dbIrepair()", nullptr);
  *how = kRepairImpossible;
  if (data->code->error_code < 0) return nullptr;
  std::vector<DBISTORED> tags;
  if (!index && dbIpending(data, name, &tags)) return rebuild_pending(data, name, tags, progress, how);
  if (!index) return recreate(data, name, progress, how);
  int rc = dbIreindex(index, progress);
  if (rc != 0) {
    if (rc == r_unique) dbUset_error(data->code, r_unique);
    return nullptr;
  }
  *how = kRepairReindexed;
  return index;
}

}  // namespace zephol::engine
