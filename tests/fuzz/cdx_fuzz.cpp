// Fuzzing CDX files: the input is a CDX file of the fixture table
// FOXCUST.DBF; it is opened, and every tag walked both ways, sought, and
// changed by one add and one remove, then the file is closed. A damaged file
// may be refused or reported; it must never be read past, and never stop the
// program (a severe error aborts).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/hooks.h"
#include "engine/engine.h"
#include "engine/index/index.h"

using namespace zephol::engine;

namespace {

int quiet_box(const char*, const char*, unsigned) { return IDOK; }
void severe(const char* text) {
  std::fprintf(stderr, "severe error: %s\n", text);
  std::abort();
}

struct State {
  std::string dir;
  std::string cdx;
  DBCCODE code{};
  DBDDATA* data = nullptr;
};

std::string g_dir;
void remove_dir() {
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

bool copy(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  bool ok = in && out;
  char buf[8192];
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  if (in) std::fclose(in);
  if (out) std::fclose(out);
  return ok;
}

State* setup() {
  static State* s = [] {
    auto* st = new State;
    EngineHooks hooks{};
    hooks.message_box = quiet_box;
    hooks.fatal_exit = severe;
    dbHooks_install(hooks);
    char tmpl[] = "/tmp/cdx_fuzz_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    st->dir = tmpl;
    g_dir = st->dir;
    std::atexit(remove_dir);
    for (const char* f : {"FOXCUST.DBF", "FOXCUST.FPT"})
      if (!copy(std::string(ZEPHOL_FIXTURES) + "/" + f, st->dir + "/" + f)) std::abort();
    zephol::foxpro::dbDinit(&st->code);
    st->code.auto_open = 0;
    st->code.lock_wait = 0;
    std::string table = st->dir + "/FOXCUST.DBF";
    st->data = dbDopen(&st->code, table.c_str(), ::open(table.c_str(), O_RDWR));
    if (!st->data) std::abort();
    st->cdx = st->dir + "/F.CDX";
    return st;
  }();
  return s;
}

void exercise(DBCCODE* code, DBTGTAG* tag) {
  dbUset_error(code, 0);
  // Both walks, bounded.
  if (dbTgtop(tag) == 0)
    for (int i = 0; i < 3000 && dbTgrecno(tag) > 0 && dbTgskip(tag, 1) == 1; ++i) {
    }
  dbUset_error(code, 0);
  if (dbTgbottom(tag) == 0)
    for (int i = 0; i < 3000 && dbTgrecno(tag) > 0 && dbTgskip(tag, -1) == -1; ++i) {
    }
  char key[kIndexKeyMax + 1];
  for (const char* text : {"A", "M", "zz", "0", "-5", "19990101", "\xFF\xFF"}) {
    dbUset_error(code, 0);
    std::memset(key, 0, sizeof key);
    std::strncpy(key, text, sizeof key - 1);
    int len = tag->key_type == 'C' ? static_cast<int>(std::strlen(text)) : tag->key_length;
    if (len <= tag->key_length) dbTgseek(tag, key, len);
    dbTgskip(tag, -2);
  }
  // One change: a key added and taken out again.
  dbUset_error(code, 0);
  std::memset(key, 'M', sizeof key);
  if (dbTgadd(tag, key, 61) == 0) dbTgremove(tag, key, 61);
  dbTgskip(tag, 7);
  dbTgflush(tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  State* s = setup();
  FILE* f = std::fopen(s->cdx.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes, 1, size, f);
  std::fclose(f);
  dbUset_error(&s->code, 0);
  if (DBIINDEX* index = dbIopen(s->data, s->cdx.c_str(), -1)) {
    for (DBTGTAG* tag = dbIfirst_tag(index); tag && tag->index == index; tag = dbDtag_next(s->data, tag)) exercise(&s->code, tag);
    dbUset_error(&s->code, 0);
    dbIclose(index);
  }
  dbUset_error(&s->code, 0);
  return 0;
}
