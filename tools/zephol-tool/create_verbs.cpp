// zephol-tool's create verb: `create TABLE --dialect DIALECT FIELD:TYPE[:LEN
// [:DEC]][:null][:autoinc] ...` makes an empty table of that dialect (dbase3,
// dbase4, foxpro2, vfp or dbase7; dbase3 by default) with its memo file when
// it has memo fields. Each dialect takes its own types (dbf_create.h);
// another is refused, naming the field, and nothing is written. `null`
// makes a Visual FoxPro field nullable, `autoinc` an I field one the table
// fills (from 1, step 1). A table or memo file that exists is never
// replaced.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dbf_create.h"
#include "engine/core/memo.h"
#include "engine/core/rewrite.h"
#include "tools/zephol-tool/tool.h"

namespace zephol::tool {

namespace {

using namespace zephol::engine;

constexpr int16_t kFptBlockSize = 64;  // what those programs give a new FPT

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// FIELD:TYPE[:LEN[:DEC]][:null][:autoinc]; false after a message.
bool parse_field(const char* operand, DBDNEWFIELD* out) {
  std::vector<std::string> parts;
  std::string text(operand);
  for (size_t start = 0;;) {
    size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  *out = DBDNEWFIELD{parts[0], 0, 0, 0, false, false};
  bool ok = parts.size() >= 2 && parts[1].size() == 1;
  if (ok) out->type = std::toupper(static_cast<unsigned char>(parts[1][0]));
  int numbers = 0;
  for (size_t i = 2; ok && i < parts.size(); ++i) {
    if (parts[i] == "null") out->nullable = true;
    else if (parts[i] == "autoinc") out->autoincrement = true;
    else if (all_digits(parts[i]) && parts[i].size() <= 5 && numbers < 2)
      (numbers++ == 0 ? out->length : out->decimals) = std::atoi(parts[i].c_str());
    else ok = false;
  }
  if (!ok) std::fprintf(stderr, "zephol-tool: '%s' is not FIELD:TYPE[:LEN[:DEC]][:null][:autoinc]\n", operand);
  return ok;
}

std::string memo_name(const char* path, int memo_kind) {
  std::string name(path);
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  const bool lower = dot != std::string::npos && std::islower(static_cast<unsigned char>(path[dot + 1]));
  std::string ext = memo_kind == 2 ? ".FPT" : ".DBT";
  if (lower)
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name + ext;
}

int create(const Options& options, char** operands) {
  const char* path = operands[0];
  DbfDialect dialect = DbfDialect::dbase3;
  if (options.dialect && !dbDdialect_named(options.dialect, &dialect)) {
    std::fprintf(stderr, "zephol-tool: --dialect %s: not dbase3, dbase4, foxpro2, vfp or dbase7\n", options.dialect);
    return kExitUsage;
  }
  std::vector<DBDNEWFIELD> fields;
  for (char** p = operands + 1; *p; ++p) {
    DBDNEWFIELD f;
    if (!parse_field(*p, &f)) return kExitUsage;
    fields.push_back(f);
  }
  std::vector<uint8_t> header;
  int memo_kind = 0;
  std::string message;
  if (!dbDnew_header(dialect, fields, &header, &memo_kind, &message)) {
    std::fprintf(stderr, "zephol-tool: %s: %s\n", path, message.c_str());
    return kExitUsage;
  }
  for (const std::string& name : {std::string(path), memo_kind ? memo_name(path, memo_kind) : std::string()}) {
    if (!name.empty() && ::access(name.c_str(), F_OK) == 0) {
      std::fprintf(stderr, "zephol-tool: %s exists; nothing was written\n", name.c_str());
      return kExitFailure;
    }
  }
  DBCCODE code{};
  dbDinit_config(&code, memo_kind == 2 ? Config::foxpro : Config::clipper);
  const int16_t block_size = memo_kind == kMemoFormFpt ? kFptBlockSize : kDbtBlockSize;
  if (dbRcreate(&code, path, header.data(), static_cast<unsigned>(header.size()), memo_kind, block_size) != 0)
    return kExitFailure;
  return kExitOk;
}

const Verb kVerbs[] = {
    {"create", "TABLE FIELD:TYPE[:LEN[:DEC]][:null][:autoinc] ...",
     "create an empty table (--dialect dbase3|dbase4|foxpro2|vfp|dbase7, dbase3 by default)", 2, &create, true},
};

}  // namespace

int create_option(int argc, char** argv, int* i, Options* options) {
  if (std::strcmp(argv[*i], "--dialect") != 0) return 0;
  if (*i + 1 >= argc) return -1;
  options->dialect = argv[++*i];
  return 1;
}

VerbGroup create_verbs() { return {kVerbs, static_cast<int>(sizeof kVerbs / sizeof kVerbs[0])}; }

}  // namespace zephol::tool
