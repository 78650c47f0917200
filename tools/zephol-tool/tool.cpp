// The shared parts of zephol-tool's verbs: choosing the configuration and
// opening and closing a table.
#include "tools/zephol-tool/tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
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
  set_subject(path);

  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::fprintf(stderr, "zephol-tool: %s: %s\n", path, std::strerror(errno));
  // A failed open is handed on too, so the engine reports it in its words.
  table->data = engine::dbDopen(&table->code, path, fd);
  if (!table->data) return false;
  // The option overrides the header for this run only; the header keeps its byte.
  const int codepage = options.codepage ? options.codepage : engine::dbDcodepage(table->data);
  if (!engine::dbUcodepage_open(&table->codepage, codepage))
    std::fprintf(stderr, "zephol-tool: %s: code page %s cannot be converted on this system: its text reads as %s\n",
                 path, engine::dbUcodepage_name(codepage).c_str(),
                 engine::dbUcodepage_name(engine::kDefaultCodepage).c_str());
  return true;
}

int codepage_option(int argc, char** argv, int* i, Options* options) {
  if (std::strcmp(argv[*i], "--codepage") != 0) return 0;
  if (*i + 1 >= argc) return -1;
  options->codepage = engine::dbUcodepage_parse(argv[++*i]);
  return options->codepage ? 1 : -1;
}

bool close_table(OpenTable* table) {
  if (!table->data) return true;
  int rc = engine::dbDclose(table->data);
  table->data = nullptr;
  return rc >= 0;
}

std::string count_claim(engine::DBDDATA* data) {
  uint8_t raw[4] = {};
  if (engine::dbHread_part(&data->file, 4, raw, sizeof raw) != sizeof raw) return "";
  unsigned long claimed = engine::dbBget32le(raw);
  long held = engine::dbDreccount(data);
  if (held < 0 || claimed <= static_cast<unsigned long>(held)) return "";
  return "the header claims " + std::to_string(claimed) + " records but the file holds " + std::to_string(held);
}

std::string record_length_claim(engine::DBDDATA* data) {
  uint8_t raw[2] = {};
  if (engine::dbHread_part(&data->file, 10, raw, sizeof raw) != sizeof raw) return "";
  return engine::dbDrecord_length_warning(raw[0] | raw[1] << 8, data->record_length);
}

std::string escaped(const char* bytes, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (b == '\\') {
      out += "\\\\";
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

void put_bytes(std::FILE* out, const char* bytes, size_t n) {
  std::string text = escaped(bytes, n);
  std::fwrite(text.data(), 1, text.size(), out);
}

namespace {

std::string g_subject;

// The engine code whose message is `text`, or 0.
int code_of_message(const std::string& text) {
  for (int code = -999; code <= 999; ++code)
    if (const char* m = engine::dbUerror_text(code); m && text == m) return code;
  return 0;
}

}  // namespace

void set_subject(const char* path) { g_subject = path ? path : ""; }

namespace {

// The engine's words for an index that awaits its rebuild.
constexpr const char* kNotRebuilt = "Index not rebuilt since";

// Whether an engine message's context names an index file.
bool names_index(const std::string& context) {
  for (const char* ext : {".NTX", ".CDX", ".ntx", ".cdx"})
    if (context.find(ext) != std::string::npos) return true;
  return false;
}

}  // namespace

// The box's text is its message (the FoxPro configuration puts "Error #: N"
// before it), then one context per line. The line keeps the code, the
// message and the contexts that say something the others do not.
std::string engine_error_line(const char* text) {
  std::vector<std::string> lines;
  for (const char* p = text ? text : ""; *p;) {
    const char* end = std::strchr(p, '\n');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n) lines.emplace_back(p, n);
    p += n + (end ? 1 : 0);
  }
  int code = 0;
  size_t at = 0;
  static const char kCodeMark[] = "Error #: ";
  if (!lines.empty() && lines[0].rfind(kCodeMark, 0) == 0) {
    code = std::atoi(lines[0].c_str() + sizeof kCodeMark - 1);
    at = 1;
  } else if (!lines.empty()) {
    code = code_of_message(lines[0]);
  }
  std::string message;
  if (at < lines.size() && (code == 0 || (engine::dbUerror_text(code) && lines[at] == engine::dbUerror_text(code))))
    message = lines[at++];
  std::vector<std::string> contexts(lines.begin() + static_cast<long>(at), lines.end());
  std::string joined;
  for (size_t i = 0; i < contexts.size(); ++i) {
    bool contained = false;
    for (size_t j = 0; j < contexts.size() && !contained; ++j)
      contained = j != i && contexts[j].size() > contexts[i].size() && contexts[j].find(contexts[i]) != std::string::npos;
    if (contained) continue;
    if (!joined.empty()) joined += joined.back() == ':' ? " " : "; ";
    joined += contexts[i];
  }
  std::string line;
  if (!g_subject.empty()) line += g_subject + ": ";
  if (code != 0) line += "error " + std::to_string(code) + ": ";
  line += message.empty() ? std::string("engine message") : message;
  if (!joined.empty()) line += " (" + joined + ")";
  // An index whose pages or header do not hold together (a write that was
  // cut short, another program's damage) is not used: it is rebuilt.
  if (code == engine::e_info && names_index(joined))
    line += "; the index is damaged: rebuild it with zephol-tool reindex";
  // One whose keys are for the records before a pack, zap or structure
  // change that was cut short (or half rebuilt in place) waits likewise.
  else if (code == engine::e_index && joined.find(kNotRebuilt) != std::string::npos)
    line += "; rebuild it with zephol-tool reindex";
  return escaped(line);
}

}  // namespace zephol::tool
