// zephol-tool's index verbs: list a tag's keys, seek, create, rebuild and
// check an index. NTX files are used in the Clipper configuration, CDX files
// in the FoxPro configuration (unless --config says otherwise); a CDX tag is
// chosen with --tag NAME.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <strings.h>
#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/expr.h"
#include "engine/index/index.h"
#include "engine/index/index_check.h"
#include "engine/index/index_fit.h"
#include "engine/index/repair.h"
#include "tools/zephol-tool/tool.h"

namespace zephol::tool {

namespace {

using namespace zephol::engine;

bool is_cdx(const char* path) {
  size_t n = std::strlen(path);
  return n >= 4 && strcasecmp(path + n - 4, ".cdx") == 0;
}

// The table opened in the configuration of the index file.
bool open_for_index(const Options& options, const char* table, const char* index, OpenTable* t) {
  Options o = options;
  if (o.config == ConfigChoice::automatic) o.config = is_cdx(index) ? ConfigChoice::foxpro : ConfigChoice::clipper;
  return open_table(o, table, t);
}

// The existing file `path` (whatever its letter case on disk).
std::string existing(const char* path) {
  std::string name(path);
  name.resize(name.size() + 1, '\0');
  dbUname_find(name.data(), static_cast<int>(name.size()));
  return std::string(name.c_str());
}

DBIINDEX* open_index(DBDDATA* data, const char* path) {
  set_subject(path);
  std::string name = existing(path);
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "zephol-tool: %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  return dbIopen(data, name.c_str(), fd);
}

// The tag the verb works on: --tag NAME, else the index's first tag (for a
// CDX file with several tags, --tag is needed unless `all` is allowed).
DBTGTAG* choose_tag(const Options& options, DBIINDEX* index, bool* all) {
  if (options.tag) {
    std::string want(options.tag);
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l))
      if (want == reinterpret_cast<DBTGTAG*>(l)->name) return reinterpret_cast<DBTGTAG*>(l);
    std::fprintf(stderr, "zephol-tool: the index has no tag %s\n", options.tag);
    return nullptr;
  }
  if (index->tags.count > 1 && !all) {
    std::fprintf(stderr, "zephol-tool: the index has %d tags: choose one with --tag NAME\n", index->tags.count);
    return nullptr;
  }
  if (all) *all = index->tags.count > 1;
  return dbIfirst_tag(index);
}

// The letter expected/*.txt shows for a key type.
char type_letter(const DBTGTAG* tag) {
  switch (tag->key_type) {
    case 'c':
    case 'f':
    case 'F':
    case 'i':
      return 'N';
    case 'L':
      return 'L';
    case 'd':
    case 'x':
      return 'D';
    default:
      return 'C';
  }
}

// A key as expected/*.txt shows it.
std::string key_text(const DBTGTAG* tag, const char* key) {
  char text[kCheckLineMax];
  return std::string(text, static_cast<size_t>(dbTgkey_text(tag, key, text, sizeof text)));
}

void print_entry(const DBTGTAG* tag) {
  DBTGTAG* t = const_cast<DBTGTAG*>(tag);
  std::string text = key_text(tag, dbTgkey(t));
  std::printf("%ld\t", dbTgrecno(t));
  put_bytes(stdout, text.data(), text.size());
  std::putchar('\n');
}

// Walks the tag from the top: calls `each` on every key; false on an engine error.
template <typename Fn>
bool walk(DBTGTAG* tag, Fn each) {
  if (dbTgtop(tag) != 0) return false;
  while (dbTgrecno(tag) > 0) {
    each();
    if (dbTgskip(tag, 1) != 1) break;
  }
  return tag->code->error_code >= 0;
}

int print_tag(DBTGTAG* tag) {
  long count = 0;
  if (!walk(tag, [&] { ++count; })) return kExitFailure;
  std::printf("TAG: %s\nKEY: %s\nFOR: %s\n", tag->name, tag->expr->source, tag->filter ? tag->filter->source : "");
  std::printf("KEYTYPE: %c  KEYSIZE: %d  KEYDEC: %d\n", type_letter(tag), tag->key_length,
              tag->key_type == 'c' ? tag->key_decimals : 0);
  std::printf("UNIQUE: %c  DESCEND: %c\nKEYCOUNT: %ld\n", tag->unique ? 'T' : 'F', tag->descending ? 'T' : 'F', count);
  return walk(tag, [&] { print_entry(tag); }) ? kExitOk : kExitFailure;
}

// Seeks `key` (the table's bytes) in the chosen tag and prints where it lands.
int seek_key(const Options& options, DBIINDEX* index, const std::string& key) {
  DBTGTAG* tag = choose_tag(options, index, nullptr);
  if (!tag) return kExitFailure;
  // The engine brings the text to the key's length and form.
  std::vector<char> buf(key.begin(), key.end());
  buf.push_back('\0');
  int rc = dbTgseek(tag, buf.data(), static_cast<int>(key.size()));
  if (rc < 0 || rc == r_locked) return kExitFailure;
  std::printf("%s\n", rc == 0 ? "found" : "not found");
  if (dbTgrecno(tag) > 0) print_entry(tag);
  else std::printf("past the last key\n");
  return kExitOk;
}

// Progress of long builds, drawn on a terminal.
void show_progress(int percent, void*, void*, int, int) {
  std::fprintf(stderr, "\r  %3d%%", percent);
  if (percent >= 100) std::fputc('\n', stderr);
  std::fflush(stderr);
}
void show_tag(DBTGTAG* tag, void*, void*) { std::fprintf(stderr, "tag %s\n", tag->name); }

}  // namespace

DBIPROGRESS terminal_progress() {
  DBIPROGRESS p{};
  if (::isatty(STDERR_FILENO)) {
    p.show_index = show_progress;
    p.show_tag = show_tag;
  }
  return p;
}

namespace {

// Runs `fn` on the open table and index; closes both.
template <typename Fn>
int with_index(const Options& options, char** operands, Fn fn) {
  OpenTable t;
  if (!open_for_index(options, operands[0], operands[1], &t)) return kExitFailure;
  DBIINDEX* index = open_index(t.data, operands[1]);
  int status = index ? fn(index) : kExitFailure;
  if (!close_table(&t)) status = kExitFailure;
  return status;
}

// The tags of the index in file order (the order of their headers).
std::vector<DBTGTAG*> file_order(DBIINDEX* index) {
  std::vector<DBTGTAG*> tags;
  for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l)) tags.push_back(reinterpret_cast<DBTGTAG*>(l));
  std::stable_sort(tags.begin(), tags.end(), [](const DBTGTAG* a, const DBTGTAG* b) { return a->header_pos < b->header_pos; });
  return tags;
}

int keys(const Options& options, char** operands) {
  return with_index(options, operands, [&](DBIINDEX* index) {
    bool all = false;
    DBTGTAG* tag = choose_tag(options, index, &all);
    if (!tag) return kExitFailure;
    if (!all) return print_tag(tag);
    for (DBTGTAG* t : file_order(index))
      if (print_tag(t) != kExitOk) return kExitFailure;
    return kExitOk;
  });
}

int seek(const Options& options, char** operands) {
  OpenTable t;
  if (!open_for_index(options, operands[0], operands[1], &t)) return kExitFailure;
  // The key is typed in UTF-8; the index holds the table's bytes.
  std::string text, refused;
  int status = kExitOk;
  if (!dbUcodepage_bytes(&t.codepage, operands[2], std::strlen(operands[2]), &text, &refused)) {
    std::fprintf(stderr, "zephol-tool: key: %s\n", refused.c_str());
    status = kExitUsage;
  } else if (DBIINDEX* index = open_index(t.data, operands[1])) {
    status = seek_key(options, index, text);
  } else {
    status = kExitFailure;
  }
  if (!close_table(&t)) status = kExitFailure;
  return status;
}

int index_verb(const Options& options, char** operands) {
  OpenTable t;
  if (!open_for_index(options, operands[0], operands[1], &t)) return kExitFailure;
  set_subject(operands[1]);
  DBTGINFO info{};
  info.name = operands[1];
  info.expression = operands[2];
  info.filter = options.for_expr;
  info.unique = static_cast<int16_t>(options.unique ? r_unique_continue : 0);
  info.descending = static_cast<int16_t>(options.descending ? 1 : 0);
  DBIPROGRESS progress = terminal_progress();
  int status = kExitOk;
  if (t.code.config == Config::foxpro) {
    std::string cdx = existing(operands[1]);
    info.name = options.tag ? options.tag : "";
    if (!options.tag) {
      std::fprintf(stderr, "zephol-tool: a CDX tag needs --tag NAME\n");
      status = kExitUsage;
    } else if (::access(cdx.c_str(), F_OK) == 0) {
      DBIINDEX* index = open_index(t.data, cdx.c_str());
      if (!index || !dbIadd_tag(index, t.data, &info, &progress)) status = kExitFailure;
    } else if (!dbIcreate(t.data, operands[1], &info, &progress)) {
      status = kExitFailure;
    }
  } else if ((options.for_expr && *options.for_expr) || options.descending) {
    std::fprintf(stderr, "zephol-tool: an NTX index has no FOR condition and no descending order\n");
    status = kExitUsage;
  } else {
    DBTGTAG* tag = dbTgcreate(t.data, &info, nullptr, &progress);
    if (!tag) {
      if (t.code.error_code == r_unique) std::fprintf(stderr, "zephol-tool: a duplicate key stopped the build\n");
      status = kExitFailure;
    } else {
      std::printf("%s: %s\n", tag->file.name, tag->expr->source);
    }
  }
  if (!close_table(&t)) status = kExitFailure;
  return status;
}

int reindex(const Options& options, char** operands) {
  OpenTable t;
  if (!open_for_index(options, operands[0], operands[1], &t)) return kExitFailure;
  DBIPROGRESS progress = terminal_progress();
  DBIINDEX* index = open_index(t.data, operands[1]);
  int rc = -1;
  if (index) {
    rc = dbIreindex(index, &progress);
  } else if (t.code.error_code == e_index) {
    // A file that no longer opens is made again from the tags it holds (one
    // the table's mark names as awaiting its rebuild is rebuilt).
    dbUset_error(&t.code, 0);
    int how = kRepairImpossible;
    std::string name = existing(operands[1]);
    if (dbIrepair(t.data, nullptr, name.c_str(), &progress, &how)) {
      if (how == kRepairRecreated) std::printf("%s: created again from its stored key expressions\n", operands[1]);
      rc = 0;
    } else if (t.code.error_code == r_unique) {
      rc = r_unique;
    }
  }
  if (rc == r_unique) std::fprintf(stderr, "zephol-tool: a duplicate key stopped the build\n");
  int status = rc == 0 ? kExitOk : kExitFailure;
  if (!close_table(&t)) status = kExitFailure;
  return status;
}

// ---- check: the tag's tree, and its keys against the table's records ----

// The engine's checker; its problems as lines (at most kCheckShown, then
// the count), then the tag's verdict.
int check_tag(DBTGTAG* tag) {
  DBTGCHECK result;
  int rc = dbTgcheck(tag, &result);
  if (rc == r_locked) std::fprintf(stderr, "zephol-tool: %s: the index is locked by another program\n", dbTgfile_name(tag));
  if (rc < 0 || rc == r_locked) return kExitFailure;
  for (int i = 0; i < result.shown; ++i) {
    put_bytes(stdout, result.lines[i].text, static_cast<size_t>(result.lines[i].length));
    std::putchar('\n');
  }
  if (result.problems > kCheckShown) std::printf("... %ld problems in all\n", result.problems);
  if (result.problems) {
    std::printf("%s: %ld problems\n", tag->name, result.problems);
    return kExitFailure;
  }
  std::printf("%s: %ld keys in order, every record's key once\n", tag->name, result.keys);
  return kExitOk;
}

int check_index(const Options& options, DBIINDEX* index) {
  bool all = false;
  DBTGTAG* tag = choose_tag(options, index, &all);
  if (!tag) return kExitFailure;
  if (!all) return check_tag(tag);
  int status = kExitOk;
  for (DBTGTAG* t : file_order(index))
    if (check_tag(t) != kExitOk) status = kExitFailure;
  return status;
}

// The table's damaged record count is a problem too (the index is not to
// blame); a record length one off the fields' is said, as a warning.
int count_checked(DBDDATA* data, int status) {
  if (std::string warning = record_length_claim(data); !warning.empty())
    std::printf("%s: warning: %s\n", data->file.name, warning.c_str());
  std::string claim = count_claim(data);
  if (claim.empty()) return status;
  std::printf("%s: %s\n", data->file.name, claim.c_str());
  return kExitFailure;
}

int check(const Options& options, char** operands) {
  if (!operands[1] || operands[2]) {
    if (options.repair && !operands[1]) return repair_table(operands[0]);
    std::fprintf(stderr, "zephol-tool: check takes TABLE INDEX (or --repair TABLE)\n");
    return kExitUsage;
  }
  if (!options.repair)
    return with_index(options, operands, [&](DBIINDEX* index) { return count_checked(index->data, check_index(options, index)); });
  // --repair: a broken index is rebuilt (or created again from its stored
  // key expressions when its header is damaged) and checked once more.
  OpenTable t;
  if (!open_for_index(options, operands[0], operands[1], &t)) return kExitFailure;
  DBIINDEX* index = open_index(t.data, operands[1]);
  int status = index ? check_index(options, index) : kExitFailure;
  std::string foreign;
  if (status != kExitOk && (index || t.code.error_code < 0)) foreign = dbIforeign(t.data, existing(operands[1]).c_str(), operands[0]);
  if (!foreign.empty()) {
    // Rebuilt with this table's keys, another table's index would be lost.
    std::fprintf(stderr, "zephol-tool: %s: the index does not belong to %s: %s; it is left as it is\n", operands[1],
                 operands[0], foreign.c_str());
    status = kExitFailure;
  } else if (status != kExitOk && (index || t.code.error_code < 0)) {
    dbUset_error(&t.code, 0);
    int how = kRepairImpossible;
    std::string name = existing(operands[1]);
    index = dbIrepair(t.data, index, name.c_str(), nullptr, &how);
    if (index) {
      std::printf("%s: %s\n", operands[1],
                  how == kRepairReindexed ? "rebuilt from the table" : "created again from its stored key expressions");
      status = check_index(options, index);
    }
  }
  status = count_checked(t.data, status);
  if (!close_table(&t)) status = kExitFailure;
  return status;
}

const Verb kVerbs[] = {
    {"keys", "TABLE INDEX", "every key of the index in order (a CDX tag: --tag NAME)", 2, &keys},
    {"seek", "TABLE INDEX KEY", "where KEY lands in the index", 3, &seek},
    {"index", "TABLE FILE EXPRESSION", "creates an index (--unique; CDX: --tag NAME [--for EXPR] [--descending])", 3,
     &index_verb},
    {"reindex", "TABLE INDEX", "rebuilds the index from the table", 2, &reindex},
    {"check", "TABLE INDEX", "the tree sound, every record's key present once and in order (--repair: rebuild a broken index; "
     "--repair TABLE alone: set a damaged record count right)", 1, &check, true},
};

}  // namespace

int index_option(int argc, char** argv, int* i, Options* options) {
  const char* arg = argv[*i];
  if (std::strcmp(arg, "--unique") == 0) return options->unique = true, 1;
  if (std::strcmp(arg, "--descending") == 0) return options->descending = true, 1;
  if (std::strcmp(arg, "--repair") == 0) return options->repair = true, 1;
  const char** value = std::strcmp(arg, "--tag") == 0 ? &options->tag : std::strcmp(arg, "--for") == 0 ? &options->for_expr : nullptr;
  if (!value) return 0;
  if (*i + 1 >= argc) return -1;
  *value = argv[++*i];
  return 1;
}

VerbGroup index_verbs() { return {kVerbs, static_cast<int>(sizeof kVerbs / sizeof kVerbs[0])}; }

}  // namespace zephol::tool
