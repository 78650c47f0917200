// The shared parts of zephol-tool's verbs: choosing the configuration and
// opening and closing a table.
#include "tools/zephol-tool/tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/core/rewrite.h"

namespace zephol::tool {

namespace {

// Reads up to 32 bytes of the file's header; returns how many came.
unsigned read_header(const char* path, unsigned char* header) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = ::pread(fd, header, 32, 0);
  ::close(fd);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

}  // namespace

engine::Config choose_config(const Options& options, const char* path) {
  if (options.config == ConfigChoice::clipper) return engine::Config::clipper;
  if (options.config == ConfigChoice::foxpro) return engine::Config::foxpro;
  return engine::dbRconfig_of(path);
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
