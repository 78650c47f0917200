// Which format an index file is in, from the file itself: its extension,
// else its first bytes (an NTX signature, or a CDX header's options).
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "engine/core/bytes.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index.h"
#include "engine/index/ntx_format.h"

namespace zephol::engine {

namespace {

// The extension of the file part of `name`, or null.
const char* extension(const char* name) {
  const char* file = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') file = p + 1;
  const char* dot = std::strrchr(file, '.');
  return dot ? dot + 1 : nullptr;
}

// The format the first bytes of a file name, -1 when they name none.
int format_of_bytes(const uint8_t* head, ssize_t n) {
  if (n < 16) return -1;
  const uint16_t signature = dbBget16le(head);
  if (signature == kNtxSignature || signature == kNtxSignatureAlt || signature == kNtxSignatureFor)
    return static_cast<int>(Config::clipper);
  if ((head[14] & kCdxTagOptions) == kCdxTagOptions && dbBget32le(head) % kCdxNodeSize == 0)
    return static_cast<int>(Config::foxpro);
  return -1;
}

}  // namespace

Config dbIformat_of(const DBCCODE* code, const char* name, int handle) {
  if (!name) return code->config;  // the table's own index: the context's kind
  if (const char* ext = extension(name)) {
    if (::strcasecmp(ext, "NTX") == 0) return Config::clipper;
    if (::strcasecmp(ext, "CDX") == 0) return Config::foxpro;
  }
  uint8_t head[16];
  int fd = handle >= 0 ? handle : ::open(name, O_RDONLY | O_CLOEXEC);
  ssize_t n = fd >= 0 ? ::pread(fd, head, sizeof head, 0) : -1;
  if (fd >= 0 && fd != handle) ::close(fd);
  const int format = format_of_bytes(head, n);
  return format >= 0 ? static_cast<Config>(format) : code->config;
}

}  // namespace zephol::engine
