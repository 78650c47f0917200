// Pack verbs: `pack TABLE [--index FILE ...]` removes the records marked
// deleted, `zap TABLE [--index FILE ...]` removes every record. Both keep
// the old files as BAK and TBK and rebuild the indexes given and the
// table's production CDX; both refuse while another program has the table
// open.
#include <cstring>
#include <string>

#include "engine/index/pack.h"
#include "tools/zephol-tool/tool.h"

namespace zephol::tool {

namespace {

int run_pack(const Options& options, const char* path, bool zap) {
  engine::DBIPROGRESS progress = terminal_progress();
  engine::DBRPACK pack{};
  pack.path = path;
  pack.indexes = options.indexes.data();
  pack.index_count = static_cast<int>(options.indexes.size());
  pack.zap = zap ? 1 : 0;
  pack.production = 1;
  pack.progress = &progress;
  engine::DBRRESULT result{};
  int rc = engine::dbRpack(&pack, &result);
  if (rc == engine::r_locked) return kExitFailure;
  if (rc < 0 && result.not_rebuilt == 0) return kExitFailure;
  if (result.not_rebuilt > 0) {
    // What was done and what is left, on one line.
    std::string done = result.replaced ? std::string(zap ? "zapped" : "packed") + " (" +
                                             std::to_string(result.kept) + " records kept, " +
                                             std::to_string(result.dropped) + " removed; the old files are the backups)"
                                       : std::string("left as it was (nothing to remove)");
    std::string left = result.first_not_rebuilt;
    if (result.not_rebuilt > 1) left += " and " + std::to_string(result.not_rebuilt - 1) + " more";
    std::fprintf(stderr, "zephol-tool: %s: %s, %d index%s rebuilt, but not %s: run reindex on %s\n", path, done.c_str(),
                 result.rebuilt, result.rebuilt == 1 ? "" : "es", left.c_str(), result.not_rebuilt == 1 ? "it" : "them");
    return kExitFailure;
  }
  std::printf("%s: %ld records kept, %ld removed\n", path, result.kept, result.dropped);
  if (rc == engine::r_unique) std::printf("%s: duplicate keys left out of a unique index\n", path);
  return kExitOk;
}

int pack(const Options& options, char** operands) { return run_pack(options, operands[0], false); }
int zap(const Options& options, char** operands) { return run_pack(options, operands[0], true); }

const Verb kVerbs[] = {
    {"pack", "TABLE", "remove the deleted records (--index FILE: rebuild it too); backups BAK, TBK", 1, &pack},
    {"zap", "TABLE", "remove every record (--index FILE: rebuild it too); backups BAK, TBK", 1, &zap},
};

}  // namespace

int pack_option(int argc, char** argv, int* i, Options* options) {
  if (std::strcmp(argv[*i], "--index") != 0) return 0;
  if (*i + 1 >= argc) return -1;
  options->indexes.push_back(argv[++*i]);
  return 1;
}

VerbGroup pack_verbs() { return {kVerbs, static_cast<int>(sizeof kVerbs / sizeof kVerbs[0])}; }

}  // namespace zephol::tool
