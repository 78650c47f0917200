// Compiles arbitrary text as an expression against a copy of CUST.DBF in
// both configurations and evaluates whatever compiles on a few records, as
// value, key and (when logical) filter. Every input must end in a value or
// an error report; a severe error ends the run and counts as a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>

#include "engine/core/hooks.h"
#include "engine/core/table.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"

namespace {

using namespace zephol::engine;

int quiet_box(const char*, const char*, unsigned) { return IDOK; }
LocalTime fixed_time() { return LocalTime{2026, 3, 4, 5, 6, 7}; }

struct Setup {
  std::string dir;
  DBCCODE code[2];
  DBDDATA* data[2];
};

std::string g_dir;
void remove_dir() {
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

// Once per process: the table copy, opened in a context of each configuration.
Setup* setup() {
  static Setup* s = [] {
    EngineHooks hooks{};
    hooks.message_box = quiet_box;
    hooks.local_time = fixed_time;
    dbHooks_install(hooks);
    auto* st = new Setup{};
    char templ[] = "/tmp/zephol-exprfuzz-XXXXXX";
    if (!mkdtemp(templ)) abort();
    st->dir = templ;
    g_dir = st->dir;
    atexit(remove_dir);
    for (const char* name : {"CUST.DBF", "CUST.DBT"})
      std::filesystem::copy_file(std::string(ZEPHOL_FIXTURES) + "/" + name, st->dir + "/" + name);
    const Config configs[2] = {Config::clipper, Config::foxpro};
    for (int i = 0; i < 2; ++i) {
      dbDinit_config(&st->code[i], configs[i]);
      st->code[i].auto_open = 0;
      std::string path = st->dir + "/CUST.DBF";
      st->data[i] = dbDopen(&st->code[i], path.c_str(), ::open(path.c_str(), O_RDWR | O_CLOEXEC));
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
    DBEEXPR* expr = dbEparse(s->data[i], text.c_str());
    if (!expr) continue;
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
