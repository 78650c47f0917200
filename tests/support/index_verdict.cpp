#include "support/index_verdict.h"

#include <fcntl.h>
#include <strings.h>

#include <memory>

#include "engine/core/context.h"
#include "engine/core/table.h"
#include "engine/index/index_check.h"
#include "support/test_support.h"

namespace zephol::test {

IndexVerdict checkIndexFile(const std::string& table, const std::string& index) {
  HookRecorder hooks;
  bool cdx = index.size() >= 4 && strcasecmp(index.c_str() + index.size() - 4, ".cdx") == 0;
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, cdx ? engine::Config::foxpro : engine::Config::clipper);
  code.auto_open = 0;
  IndexVerdict verdict{-1, ""};
  int fd = ::open(table.c_str(), O_RDWR);
  engine::DBDDATA* data = fd >= 0 ? engine::dbDopen(&code, table.c_str(), fd) : nullptr;
  engine::DBIINDEX* opened = data ? engine::dbIopen(data, index.c_str(), -1) : nullptr;
  if (opened) {
    verdict.status = 0;
    auto result = std::make_unique<engine::DBTGCHECK>();
    for (engine::DBLLINK* l = engine::dbLfirst(&opened->tags); l; l = engine::dbLnext(&opened->tags, l)) {
      int rc = engine::dbTgcheck(reinterpret_cast<engine::DBTGTAG*>(l), result.get());
      for (int i = 0; i < result->shown; ++i) verdict.lines += std::string(result->lines[i].text, static_cast<size_t>(result->lines[i].length)) + "\n";
      if (rc != 0 && verdict.status == 0) verdict.status = rc;
    }
  }
  if (data) engine::dbDclose(data);
  for (const RecordedBox& box : hooks.boxes()) verdict.lines += box.text + "\n";
  return verdict;
}

}  // namespace zephol::test
