// Opening a table for export and planning its load.
#include "tools/pg-export/pg_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/core/codepage.h"
#include "engine/core/field_value.h"
#include "engine/core/memo.h"
#include "engine/core/rewrite.h"
#include "engine/core/support.h"
#include "engine/expr/expr.h"
#include "engine/index/index.h"

namespace zephol::pgexport {

namespace {

using engine::Config;

// `path` as it is on disk, whatever its letter case.
std::string on_disk(const std::string& path) {
  std::string name(path);
  name.resize(name.size() + 1, '\0');
  engine::dbUname_find(name.data(), static_cast<int>(name.size()));
  return name.c_str();
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ends_with_cdx(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".CDX";
}

// The tags of index file `file`, read through a second open of the table in
// the index's own configuration (NTX: Clipper, CDX: FoxPro).
bool read_tags(const std::string& table, const std::string& file, std::vector<TagSource>* tags, std::string* error) {
  Config config = ends_with_cdx(file) ? Config::foxpro : Config::clipper;
  engine::DBCCODE code;
  engine::DBDDATA* data = open_read_only(&code, config, table, error);
  if (!data) return false;
  std::string name = on_disk(file);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  engine::DBIINDEX* index = fd < 0 ? nullptr : engine::dbIopen(data, name.c_str(), fd);
  if (!index) *error = file + ": " + (fd < 0 ? std::strerror(errno) : "the index cannot be opened");
  for (engine::DBLLINK* l = index ? engine::dbLfirst(&index->tags) : nullptr; l; l = engine::dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<engine::DBTGTAG*>(l);
    tags->push_back(TagSource{file, tag->name, tag->expr ? tag->expr->source : "",
                              tag->filter ? tag->filter->source : "", tag->unique != 0, tag->descending != 0});
  }
  engine::dbDclose(data);
  return index != nullptr;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// At most `room` bytes (63: the server's longest name), not cutting a UTF-8 character.
std::string identifier_sized(std::string name, size_t room = 63) {
  if (name.size() <= room) return name;
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

}  // namespace

// Opens `path` read-only in `config` into `code`; null when it cannot be.
engine::DBDDATA* open_read_only(engine::DBCCODE* code, Config config, const std::string& path, std::string* error) {
  engine::dbDinit_config(code, config);
  code->auto_open = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  engine::DBDDATA* data = engine::dbDopen(code, path.c_str(), fd);
  if (!data) *error = path + ": the table cannot be opened";
  return data;
}

namespace {

// The engine opens the memo file for text memos; a table whose only memos
// are binary ones (pictures, objects, blobs) has it opened here, when it is
// there, for their bytes.
int open_binary_memos(engine::DBDDATA* data, const std::string& path) {
  if (data->memo.file.handle >= 0) return 0;
  bool binary = false;
  for (int i = 0; i < data->field_count; ++i)
    binary |= data->fields[i].type != '0' && engine::dbFbinary(&data->fields[i]) && data->fields[i].type != 'Q';
  std::string memo(path.size() + 8, '\0');
  engine::dbRderived_name(memo.data(), static_cast<int>(memo.size()), path.c_str(),
                          data->code->config == Config::foxpro ? "FPT" : "DBT");
  memo = on_disk(memo.c_str());
  return binary && ::access(memo.c_str(), F_OK) == 0 ? engine::dbMopen(&data->memo, data, memo.c_str()) : 0;
}

}  // namespace

bool open_source(const std::string& path, int config, int codepage, const std::vector<std::string>& indexes,
                 Source* source, std::string* error, std::vector<std::string>* unread) {
  Config chosen = config < 0 ? engine::dbRconfig_of(path.c_str()) : static_cast<Config>(config);
  source->data = open_read_only(&source->code, chosen, path, error);
  if (!source->data) return false;
  if (open_binary_memos(source->data, path) != 0) return *error = path + ": its memo file cannot be opened", false;
  // A code page the C library cannot convert reads as Windows-1252 (the engine's rule).
  engine::dbUcodepage_open(&source->codepage, codepage ? codepage : engine::dbDcodepage(source->data));
  for (const std::string& file : indexes)
    if (!read_tags(path, file, &source->tags, error)) return false;
  // The production CDX: flagged in header byte 28, named as the table.
  unsigned char header[32] = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool flagged = fd >= 0 && ::pread(fd, header, sizeof header, 0) > 28 && (header[28] & 1);
  if (fd >= 0) ::close(fd);
  if (flagged) {
    std::string production(path.size() + 8, '\0');
    engine::dbRderived_name(production.data(), static_cast<int>(production.size()), path.c_str(), "CDX");
    production = on_disk(production.c_str());
    bool given = false;
    for (const std::string& f : indexes) given |= same_file(on_disk(f), production);
    // A production index the engine cannot read is left out, and said so: the table is still the table.
    std::string why;
    if (!given && ::access(production.c_str(), F_OK) == 0 && !read_tags(path, production, &source->tags, &why))
      unread->push_back(why);
  }
  return true;
}

void close_source(Source* source) {
  if (source->data) engine::dbDclose(source->data);
  source->data = nullptr;
}

std::string file_table_name(const std::string& path) {
  std::string base = on_disk(path);
  base = base.substr(base.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return identifier_sized(lower(engine::dbUutf8_valid(base.data(), base.size())
                                     ? base
                                     : engine::dbUcp1252_utf8(base.data(), base.size())));
}

bool plan_table(Source* source, const std::string& path, const std::string& schema, const std::string& table_name,
                bool keep_deleted, TablePlan* plan, std::string* error) {
  if (!source->codepage.number) engine::dbUcodepage_open(&source->codepage, engine::dbDcodepage(source->data));
  if (!table_shape(source->data, &source->codepage, keep_deleted, &plan->shape, error)) {
    *error = path + ": " + *error;
    return false;
  }
  plan->table = table_name.empty() ? file_table_name(path) : table_name;
  plan->qualified = qualified_name(schema, plan->table);
  plan->create = create_table_sql(plan->qualified, plan->shape);
  plan->copy = "COPY " + plan->qualified + " " + column_list(plan->shape) + " FROM STDIN;\n";
  std::vector<std::string> names;
  for (const TagSource& tag : source->tags) {
    // Tag names and expressions are the table's bytes; the server's names are UTF-8.
    auto utf8 = [&](const std::string& bytes) {
      return engine::dbUcodepage_utf8(&source->codepage, bytes.data(), bytes.size());
    };
    std::string name = identifier_sized(plan->table + "_" + lower(utf8(tag.name)));
    for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n)
      name = identifier_sized(plan->table + "_" + lower(utf8(tag.name)), 63 - 1 - std::to_string(n).size()) + "_" +
             std::to_string(n);
    std::string sql, why;
    if (translate_tag(tag, source->data, plan->shape, plan->qualified, name, &sql, &why)) {
      names.push_back(name);
      plan->indexes.push_back(sql);
    } else {
      std::string line = tag.file + " " + utf8(tag.name) + ": " + utf8(tag.key) + " (" + utf8(why) + ")";
      // One line each, in a script's comment too.
      std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
      plan->untranslated.push_back(line);
    }
  }
  return true;
}

bool prepare_table(const ExportRequest& request, size_t i, Source* source, TablePlan* plan, std::string* error) {
  const std::string& path = request.tables[i];
  // Index files and a table name belong to a request of one table.
  const bool one = request.tables.size() == 1;
  std::vector<std::string> indexes = one ? request.indexes : std::vector<std::string>{};
  if (i < request.found_indexes.size())
    indexes.insert(indexes.end(), request.found_indexes[i].begin(), request.found_indexes[i].end());
  return open_source(path, request.config, request.codepage, indexes, source, error, &plan->untranslated) &&
         plan_table(source, path, request.schema, one ? request.table_name : std::string(), request.keep_deleted, plan,
                    error);
}

bool walk_records(Source* source, const TableShape& shape, ValueForm form,
                  const std::function<bool(long recno, const std::string& line)>& line,
                  const std::function<bool(long done, long total)>& progress, std::string* error) {
  engine::DBDDATA* data = source->data;
  const long count = engine::dbDreccount(data);
  if (count < 0) return *error = std::string(data->file.name) + ": the record count cannot be read", false;
  std::string text;
  for (long recno = 1; recno <= count; ++recno) {
    if (engine::dbDgo(data, recno) != 0)
      return *error = std::string(data->file.name) + ": record " + std::to_string(recno) + " cannot be read", false;
    if (data->record[0] == ' ' || shape.deleted) {
      text.clear();
      if (!append_record_line(data, &source->codepage, shape, recno, form, &text, error)) {
        *error = std::string(data->file.name) + ": " + *error;
        return false;
      }
      if (!line(recno, text)) return false;
    }
    if ((recno % 4096 == 0 || recno == count) && progress && !progress(recno, count)) return error->clear(), false;
  }
  if (count == 0 && progress && !progress(0, 0)) return error->clear(), false;
  return true;
}

}  // namespace zephol::pgexport
