// Export verbs: `export TABLE|DIRECTORY` loads tables into a PostgreSQL
// server (--to CONNECTION or libpq's PG* environment) in one transaction,
// `--verify` compares the server's rows with the tables after the load
// (`--verify-only` without loading), `--dry-run` prints the SQL; `dump
// --sql TABLE` writes the same load as a psql script.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pg-export/pg_export.h"
#include "tools/pg-export/pg_ntx_find.h"
#include "tools/zephol-tool/tool.h"

namespace zephol::tool {

namespace {

using pgexport::ExportRequest;

bool is_directory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The files of a directory whose name ends in `extension` (any case), by name.
std::vector<std::string> files_in(const std::string& dir, const char* extension) {
  std::vector<std::string> tables;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
      for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      std::string path = dir + "/" + name;
      struct stat st;
      if (ext == extension && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) tables.push_back(path);
    }
    ::closedir(d);
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

// The request the options describe; false (after a usage message) when they
// do not make one.
bool make_request(const Options& options, const char* operand, ExportRequest* request, int* status) {
  *status = kExitUsage;
  if (options.replace && options.append) {
    std::fprintf(stderr, "zephol-tool: --replace and --append exclude each other\n");
    return false;
  }
  if (is_directory(operand)) {
    if (options.table_name || !options.indexes.empty()) {
      std::fprintf(stderr, "zephol-tool: --table and --index name one table's, not a directory's\n");
      return false;
    }
    request->tables = files_in(operand, ".DBF");
    if (request->tables.empty()) {
      std::fprintf(stderr, "zephol-tool: %s: no DBF files\n", operand);
      *status = kExitFailure;
      return false;
    }
    std::vector<std::string> notes;
    request->found_indexes = pgexport::find_ntx_indexes(request->tables, files_in(operand, ".NTX"), &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "zephol-tool: %s\n", escaped(note).c_str());
  } else {
    request->tables = {operand};
  }
  for (const char* index : options.indexes) request->indexes.push_back(index);
  request->connection = options.to ? options.to : "";
  request->schema = options.schema ? options.schema : "";
  request->table_name = options.table_name ? options.table_name : "";
  request->mode = options.replace  ? pgexport::LoadMode::replace
                  : options.append ? pgexport::LoadMode::append
                                   : pgexport::LoadMode::create;
  request->keep_deleted = options.deleted;
  request->codepage = options.codepage;
  if (options.config != ConfigChoice::automatic)
    request->config = static_cast<int>(options.config == ConfigChoice::foxpro ? engine::Config::foxpro : engine::Config::clipper);
  *status = kExitOk;
  return true;
}

// Notes on standard error; progress drawn there on a terminal.
pgexport::ExportHooks terminal_hooks(const char* doing) {
  pgexport::ExportHooks hooks;
  hooks.note = [](const std::string& line) { std::fprintf(stderr, "zephol-tool: %s\n", escaped(line).c_str()); };
  if (::isatty(STDERR_FILENO)) {
    hooks.progress = [doing](const std::string& table, long done, long total) {
      std::fprintf(stderr, "\r%s %s: %ld of %ld records", doing, escaped(table).c_str(), done, total);
      if (done == total) std::fprintf(stderr, "\n");
      return true;
    };
  }
  return hooks;
}

void print_error(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "zephol-tool: %s\n", escaped(error).c_str());
}

int verify(const ExportRequest& request) {
  pgexport::VerifyReport report;
  std::string error;
  if (!pgexport::verify_tables(request, terminal_hooks("verifying"), &report, &error)) {
    print_error(error);
    return kExitFailure;
  }
  for (const std::string& p : report.problems) std::printf("%s\n", escaped(p).c_str());
  if (report.left_off)
    std::printf("... %ld mismatches in all\n", report.mismatches);
  std::printf("verify: %ld rows compared, %ld mismatches\n", report.rows, report.mismatches);
  return report.mismatches ? kExitFailure : kExitOk;
}

bool write_stdout(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

int run_export(const Options& options, char** operands) {
  ExportRequest request;
  int status;
  if (!make_request(options, operands[0], &request, &status)) return status;
  std::string error;
  if (options.dry_run) {
    bool ok = pgexport::write_script(request, terminal_hooks("reading"), false, write_stdout, &error);
    print_error(error);
    return ok ? kExitOk : kExitFailure;
  }
  if (!options.verify_only) {
    int rc = pgexport::export_tables(request, terminal_hooks("exporting"), &error);
    if (rc != pgexport::kExportOk) {
      print_error(error);
      return kExitFailure;
    }
  }
  return options.verify || options.verify_only ? verify(request) : kExitOk;
}

const Verb kVerbs[] = {
    {"export", "TABLE|DIRECTORY",
     "loads tables into PostgreSQL (--to URI; --schema, --table, --replace|--append, --deleted, --index FILE, "
     "--verify, --verify-only, --dry-run)",
     1, &run_export},
};

}  // namespace

int dump_sql(const Options& options, char** operands) {
  ExportRequest request;
  int status;
  if (!make_request(options, operands[0], &request, &status)) return status;
  std::string error;
  bool ok = pgexport::write_script(request, terminal_hooks("reading"), true, write_stdout, &error);
  print_error(error);
  return ok ? kExitOk : kExitFailure;
}

int export_option(int argc, char** argv, int* i, Options* options) {
  const char* arg = argv[*i];
  struct Flag {
    const char* name;
    bool Options::*flag;
  };
  static const Flag kFlags[] = {{"--replace", &Options::replace}, {"--append", &Options::append},
                                {"--dry-run", &Options::dry_run}, {"--verify", &Options::verify},
                                {"--verify-only", &Options::verify_only}, {"--sql", &Options::sql}};
  for (const Flag& f : kFlags)
    if (std::strcmp(arg, f.name) == 0) return options->*f.flag = true, 1;
  struct Value {
    const char* name;
    const char* Options::*value;
  };
  static const Value kValues[] = {{"--to", &Options::to}, {"--schema", &Options::schema}, {"--table", &Options::table_name}};
  for (const Value& v : kValues) {
    if (std::strcmp(arg, v.name) != 0) continue;
    if (*i + 1 >= argc) return -1;
    options->*v.value = argv[++*i];
    return 1;
  }
  return 0;
}

VerbGroup export_verbs() { return {kVerbs, static_cast<int>(sizeof kVerbs / sizeof kVerbs[0])}; }

}  // namespace zephol::tool
