// zephol-tool: command line, verb dispatch and the engine's hooks.
//
//   zephol-tool [--config clipper|foxpro] VERB OPERANDS...
//
// Each verb group lives in its own file; adding one is one line below.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "tools/zephol-tool/tool.h"

#define ZEPHOL_TOOL_VERB_GROUPS(GROUP) \
  GROUP(table_verbs) \
  GROUP(index_verbs) \
  GROUP(write_verbs) \
  GROUP(pack_verbs) \
  GROUP(create_verbs) \
  GROUP(export_verbs)

namespace zephol::tool {

#define ZEPHOL_TOOL_DECLARE(group) VerbGroup group();
ZEPHOL_TOOL_VERB_GROUPS(ZEPHOL_TOOL_DECLARE)
#undef ZEPHOL_TOOL_DECLARE

namespace {

#define ZEPHOL_TOOL_LIST(group) &group,
VerbGroup (*const kGroups[])() = {ZEPHOL_TOOL_VERB_GROUPS(ZEPHOL_TOOL_LIST)};
#undef ZEPHOL_TOOL_LIST

// Engine messages go to standard error as one line each. A severe error's
// box is followed by its end of program, which prints it.
int print_message(const char* text, const char* caption, unsigned /*style*/) {
  if (!caption || !*caption || std::strstr(caption, "SEVERE")) return engine::IDOK;
  std::fprintf(stderr, "zephol-tool: %s\n", engine_error_line(text).c_str());
  return engine::IDOK;
}

void fatal(const char* text) {
  std::fprintf(stderr, "zephol-tool: severe error: %s\n", escaped(text ? text : "", text ? std::strlen(text) : 0).c_str());
  std::fflush(nullptr);
  std::_Exit(kExitFailure);
}

void print_usage(std::FILE* out) {
  std::fprintf(out, "usage: zephol-tool [--config clipper|foxpro] [--codepage CP] VERB OPERANDS...\n\nverbs:\n");
  for (auto group_fn : kGroups) {
    VerbGroup group = group_fn();
    for (int i = 0; i < group.count; ++i) {
      std::string head = std::string(group.verbs[i].name) + " " + group.verbs[i].operands;
      std::fprintf(out, "  %-22s %s\n", head.c_str(), group.verbs[i].summary);
    }
  }
  std::fprintf(out,
               "\nThe configuration follows the table (version 0xF5, a production index or an\n"
               "FPT memo file: foxpro; otherwise clipper) unless --config names one; it is\n"
               "what new files get (an index, a table), while a table's own memo file and\n"
               "indexes are read in the form they have.\n"
               "Text is converted between UTF-8 and the table's code page (header byte 29;\n"
               "Windows-1252 when it names none) unless --codepage names one.\n"
               "Options may stand anywhere; -- ends them (for a key that begins with '-').\n");
}

int usage_error(const char* what, const char* detail) {
  std::fprintf(stderr, "zephol-tool: %s%s%s\n\n", what, detail ? ": " : "", detail ? detail : "");
  print_usage(stderr);
  return kExitUsage;
}

const Verb* find_verb(const char* name) {
  for (auto group_fn : kGroups) {
    VerbGroup group = group_fn();
    for (int i = 0; i < group.count; ++i)
      if (std::strcmp(group.verbs[i].name, name) == 0) return &group.verbs[i];
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  engine::EngineHooks hooks{};
  hooks.message_box = &print_message;
  hooks.fatal_exit = &fatal;
  engine::dbHooks_install(hooks);

  Options options{ConfigChoice::automatic};
  std::vector<char*> words;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // After "--" every word is an operand, even one that begins with '-'.
    if (options_ended || std::strcmp(arg, "--") == 0) {
      if (options_ended) words.push_back(argv[i]);
      options_ended = true;
      continue;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      print_usage(stdout);
      return kExitOk;
    }
    if (std::strncmp(arg, "--config", 8) == 0 && (arg[8] == '\0' || arg[8] == '=')) {
      const char* value = arg[8] == '=' ? arg + 9 : (i + 1 < argc ? argv[++i] : nullptr);
      if (!value) return usage_error("--config needs a value", "clipper or foxpro");
      if (std::strcmp(value, "clipper") == 0) options.config = ConfigChoice::clipper;
      else if (std::strcmp(value, "foxpro") == 0) options.config = ConfigChoice::foxpro;
      else return usage_error("unknown configuration", value);
      continue;
    }
    if (int taken = write_option(argc, argv, &i, &options)) {
      if (taken < 0) return usage_error("option needs a value", arg);
      continue;
    }
    if (int taken = codepage_option(argc, argv, &i, &options)) {
      if (taken < 0) return usage_error("--codepage needs a code page", "437, 850, 866, 1250, 1251, 1252, 936...");
      continue;
    }
    if (table_option(argc, argv, &i, &options)) continue;
    if (int taken = export_option(argc, argv, &i, &options)) {
      if (taken < 0) return usage_error("option needs a value", arg);
      continue;
    }
    if (int taken = create_option(argc, argv, &i, &options)) {
      if (taken < 0) return usage_error("option needs a value", arg);
      continue;
    }
    if (int taken = pack_option(argc, argv, &i, &options)) {
      if (taken < 0) return usage_error("option needs a value", arg);
      continue;
    }
    if (int taken = index_option(argc, argv, &i, &options)) {
      if (taken < 0) return usage_error("option needs a value", arg);
      continue;
    }
    bool negative_number = arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
    if (arg[0] == '-' && arg[1] != '\0' && !negative_number) return usage_error("unknown option", arg);
    words.push_back(argv[i]);
  }
  if (words.empty()) return usage_error("no verb given", nullptr);
  if (std::strcmp(words[0], "help") == 0) {
    print_usage(stdout);
    return kExitOk;
  }
  const Verb* verb = find_verb(words[0]);
  if (!verb) return usage_error("unknown verb", words[0]);
  int operands = static_cast<int>(words.size()) - 1;
  if (operands < verb->operand_count || (!verb->more && operands != verb->operand_count)) {
    std::string expected = std::string(verb->name) + " " + verb->operands;
    return usage_error("wrong number of operands", expected.c_str());
  }
  words.push_back(nullptr);
  int status = verb->run(options, words.data() + 1);
  std::fflush(stdout);
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "zephol-tool: cannot write the output\n");
    return kExitFailure;
  }
  return status;
}

}  // namespace zephol::tool

int main(int argc, char** argv) { return zephol::tool::run(argc, argv); }
