// Index files awaiting their rebuild (index_pending.h).
#include "engine/index/index_pending.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/rewrite_intent.h"
#include "engine/expr/expr.h"
#include "engine/index/cdx_tree.h"

namespace zephol::engine {

namespace {

// An open made by dbIopen_to_rebuild is under way.
thread_local bool g_rebuilding = false;

const char* table_of(DBDDATA* data) { return data && data->file.name ? data->file.name : nullptr; }

// A tag definition as a line of the mark: name, header position, unique,
// descending, key expression and FOR condition, separated by tabs.
std::string tag_line(const DBISTORED& s) {
  return std::string(s.name) + "\t" + std::to_string(s.position) + "\t" + (s.unique ? "1" : "0") + "\t" +
         (s.descending ? "1" : "0") + "\t" + s.expression + "\t" + s.filter;
}

bool copy_field(const std::string& from, char* to, size_t size) {
  if (from.size() >= size) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

bool parse_tag_line(const std::string& line, DBISTORED* s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    parts.push_back(line.substr(start, tab - start));
  parts.push_back(line.substr(start));
  if (parts.size() != 6) return false;
  *s = DBISTORED{};
  char* end = nullptr;
  s->position = std::strtol(parts[1].c_str(), &end, 10);
  if (!end || *end || s->position < 0) return false;
  s->unique = parts[2] == "1";
  s->descending = parts[3] == "1";
  return copy_field(parts[0], s->name, sizeof s->name) && !parts[4].empty() &&
         copy_field(parts[4], s->expression, sizeof s->expression) && copy_field(parts[5], s->filter, sizeof s->filter);
}

bool has_break(const char* text) { return text && std::strpbrk(text, "\t\n\r") != nullptr; }

// The definitions of the open index's tags: 0, or -1 when one holds a
// character a mark line cannot keep.
int definitions(DBIINDEX* index, DBTGTAG* only, std::vector<std::string>* lines) {
  bool cdx = !only;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<DBTGTAG*>(l);
    if (only && tag != only) continue;
    const char* expression = cdx ? cdx::state_of(tag)->expr_text : (tag->expr ? tag->expr->source : nullptr);
    const char* filter = cdx ? cdx::state_of(tag)->filter_text : nullptr;
    DBISTORED s{};
    if (!expression || has_break(expression) || has_break(filter) ||
        !copy_field(expression, s.expression, sizeof s.expression) ||
        !copy_field(filter ? filter : "", s.filter, sizeof s.filter) || !copy_field(tag->name, s.name, sizeof s.name))
      return -1;
    s.unique = tag->unique != 0;
    s.descending = tag->descending != 0;
    s.position = tag->header_pos;
    lines->push_back(tag_line(s));
  }
  return 0;
}

}  // namespace

int dbIrefuse_pending(DBDDATA* data, const char* file) {
  if (g_rebuilding) return 0;
  if (!dbRintent_pending(table_of(data), file, nullptr)) return 0;
  return dbRintent_refuse_index(data->code, file);
}

bool dbIpending(DBDDATA* data, const char* file, std::vector<DBISTORED>* tags) {
  std::vector<std::string> lines;
  if (!dbRintent_pending(table_of(data), file, &lines)) return false;
  if (tags) {
    tags->clear();
    for (const std::string& line : lines) {
      DBISTORED s;
      if (parse_tag_line(line, &s)) tags->push_back(s);
    }
  }
  return true;
}

DBIINDEX* dbIopen_to_rebuild(DBDDATA* data, const char* name, int handle) {
  bool before = g_rebuilding;
  g_rebuilding = true;
  DBIINDEX* index = dbIopen(data, name, handle);
  g_rebuilding = before;
  return index;
}

int dbIpending_in_place(DBIINDEX* index, DBTGTAG* only) {
  std::vector<std::string> lines;
  const char* file = only ? only->file.name : index->file.name;
  if (definitions(index, only, &lines) != 0)
    return dbUerror(index->code, e_info, "A key expression the rewrite's mark cannot keep", file, nullptr);
  return dbRintent_pending_add(index->code, table_of(index->data), file, lines);
}

int dbIpending_done(DBDDATA* data, const char* file) {
  return dbRintent_pending_drop(data->code, table_of(data), file);
}

}  // namespace zephol::engine
