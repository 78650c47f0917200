#include "engine/index/index_fit.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "engine/core/bytes.h"
#include "engine/expr/expr.h"
#include "engine/index/ntx_format.h"
#include "engine/index/repair.h"

namespace zephol::engine {

namespace {

constexpr int kStoredMax = 64;

// The key length `text` gives on the table (the width of a blank record,
// as a build gives it), 0 when it does not evaluate there. Quiet.
int key_length_on(DBDDATA* data, const char* text, Config format) {
  DBCCODE* code = data->code;
  int16_t error = code->error_code;
  int16_t field_name_error = code->field_name_error;
  code->field_name_error = 0;
  code->error_code = 0;
  DBEEXPR* expr = dbEparse_as(data, text, format);
  char* result = nullptr;
  int length = expr ? dbEkey_blank(expr, &result) : -1;
  dbEfree(expr);
  code->field_name_error = field_name_error;
  code->error_code = error;
  return length > 0 ? length : 0;
}

// A sound NTX header's key length, or 0.
int ntx_key_length(const char* file) {
  uint8_t page[kNtxPageSize];
  int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  ssize_t got = ::pread(fd, page, sizeof page, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof page)) return 0;
  DBTGHEADER header{};
  dbNtx_header_decode(page, &header);
  return dbNtx_header_valid(&header) ? header.key_length : 0;
}

}  // namespace

std::string dbIforeign(DBDDATA* data, const char* file, const char* table) {
  std::vector<DBISTORED> stored(kStoredMax);
  const Config format = dbIformat_of(data->code, file, -1);
  const int n = dbIstored_tags(format, file, stored.data(), kStoredMax);
  for (int i = 0; i < n; ++i) {
    const DBISTORED& tag = stored[static_cast<size_t>(i)];
    const int length = key_length_on(data, tag.expression, format);
    if (length == 0)
      return std::string("its key expression ") + tag.expression + " cannot be evaluated on " + table;
    if (tag.filter[0] && key_length_on(data, tag.filter, format) == 0)
      return std::string("its FOR condition ") + tag.filter + " cannot be evaluated on " + table;
    if (format == Config::clipper) {
      const int stored_length = ntx_key_length(file);
      if (stored_length != 0 && stored_length != length)
        return "its keys are " + std::to_string(stored_length) + " characters long, but its key expression " +
               tag.expression + " gives keys of " + std::to_string(length) + " characters on " + table;
    }
  }
  return {};
}

}  // namespace zephol::engine
