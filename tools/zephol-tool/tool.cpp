// The shared parts of zephol-tool's verbs: choosing the configuration and
// opening and closing a table.
#include "tools/zephol-tool/tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zephol::tool {

namespace {

constexpr unsigned char kFoxproVersion = 0xF5;
constexpr unsigned char kDbtVersion = 0x83;
constexpr int kProductionIndexAt = 28;

// Reads up to 32 bytes of the file's header; returns how many came.
unsigned read_header(const char* path, unsigned char* header) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = ::pread(fd, header, 32, 0);
  ::close(fd);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

// Whether a file with the table's name and `ext` exists, in any letter case.
bool sibling_exists(const char* path, const char* ext) { return ::access(sibling_name(path, ext).c_str(), F_OK) == 0; }

}  // namespace

std::string sibling_name(const char* path, const char* ext) {
  std::string name(path);
  name.resize(name.size() + 8, '\0');
  engine::dbUname_ext(name.data(), static_cast<int>(name.size()), ext, 1);
  engine::dbUname_case(name.data(), path);
  engine::dbUname_find(name.data(), static_cast<int>(name.size()));
  return name.c_str();
}

engine::Config choose_config(const Options& options, const char* path) {
  if (options.config == ConfigChoice::clipper) return engine::Config::clipper;
  if (options.config == ConfigChoice::foxpro) return engine::Config::foxpro;
  unsigned char header[32] = {};
  unsigned n = read_header(path, header);
  if (n >= 1 && header[0] == kDbtVersion) return engine::Config::clipper;
  if (n >= 1 && header[0] == kFoxproVersion) return engine::Config::foxpro;
  if (n > kProductionIndexAt && (header[kProductionIndexAt] & 1)) return engine::Config::foxpro;
  return sibling_exists(path, "FPT") ? engine::Config::foxpro : engine::Config::clipper;
}

const char* config_name(engine::Config config) {
  return config == engine::Config::foxpro ? "foxpro" : "clipper";
}

bool open_table(const Options& options, const char* path, OpenTable* table) {
  engine::Config config = choose_config(options, path);
  engine::dbDinit_config(&table->code, config);
  table->code.auto_open = 0;
  table->data = nullptr;
  std::memset(table->header, 0, sizeof table->header);
  table->header_bytes = read_header(path, table->header);

  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::fprintf(stderr, "zephol-tool: %s: %s\n", path, std::strerror(errno));
  // A failed open is handed on too, so the engine reports it in its words.
  table->data = engine::dbDopen(&table->code, path, fd);
  return table->data != nullptr;
}

bool close_table(OpenTable* table) {
  if (!table->data) return true;
  int rc = engine::dbDclose(table->data);
  table->data = nullptr;
  return rc >= 0;
}

void put_bytes(std::FILE* out, const char* bytes, size_t n) { std::fwrite(bytes, 1, n, out); }

}  // namespace zephol::tool
