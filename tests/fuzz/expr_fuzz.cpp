// Compiles arbitrary text as an expression against a copy of CUST.DBF in
// both configurations and evaluates whatever compiles on a few records, as
// value, key and (when logical) filter. Every input must end in a value or
// an error report; a severe error ends the run and counts as a finding.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/table.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"
#include "fuzz_support.h"

namespace {

using namespace zephol::engine;
using namespace zephol::fuzz;

LocalTime fixed_time() { return LocalTime{2026, 3, 4, 5, 6, 7}; }

struct Setup {
  DBCCODE code[2];
  DBDDATA* data[2];
};

// Once per process: the table copy, opened in a context of each configuration.
Setup* setup() {
  static Setup* s = [] {
    install_hooks(fixed_time);
    auto* st = new Setup{};
    const std::string& dir = temp_dir("zephol-exprfuzz-");
    copy_fixtures(dir, {"CUST.DBF", "CUST.DBT"});
    const Config configs[2] = {Config::clipper, Config::foxpro};
    for (int i = 0; i < 2; ++i) {
      st->data[i] = open_table(&st->code[i], configs[i], dir + "/CUST.DBF");
      if (!st->data[i]) abort();
    }
    return st;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Setup* s = setup();
  std::string text(reinterpret_cast<const char*>(bytes), size);
  text.resize(std::strlen(text.c_str()));
  for (int i = 0; i < 2; ++i) {
    DBCCODE* code = &s->code[i];
    dbUset_error(code, 0);
    char missing[20];
    if (dbEmissing_function(code->config, text.c_str(), missing, sizeof missing) && std::strlen(missing) >= sizeof missing)
      abort();
    DBEEXPR* expr = dbEparse(s->data[i], text.c_str());
    if (!expr) continue;
    char* blank;
    int blank_length = dbEkey_blank(expr, &blank);
    if (blank_length >= 0 && blank[blank_length] != '\0') abort();
    for (long recno : {1L, 7L, 9L}) {
      dbUset_error(code, 0);
      if (dbDgo(s->data[i], recno) != 0) abort();
      char* result;
      int length = dbEvary(expr, &result);
      if (length >= 0 && result[length] != '\0') abort();
      if (length >= 0 && expr->type != expr->result_type) abort();
      dbUset_error(code, 0);
      length = dbEkey(expr, &result);
      if (length >= 0 && result[length] != '\0') abort();
      dbUset_error(code, 0);
      // A filter fails only when its values outgrow the scratch buffer.
      if (expr->result_type == kTypeLogical && dbEtrue(expr) < 0 && code->error_code != e_memory) abort();
    }
    dbEfree(expr);
  }
  return 0;
}
