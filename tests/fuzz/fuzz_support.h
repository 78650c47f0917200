// What the fuzzers share: engine hooks that never wait (a severe error aborts,
// so that it counts as a finding), a temporary directory removed when the
// fuzzer ends, fixture copies, the input written as a file, and a fixture
// table opened in a context of one configuration.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "engine/core/context.h"
#include "engine/core/hooks.h"
#include "engine/core/table.h"

namespace zephol::fuzz {

inline int quiet_box(const char*, const char*, unsigned) { return engine::IDOK; }
inline void severe(const char* text) {
  std::fprintf(stderr, "severe error on fuzz input: %s\n", text ? text : "");
  std::abort();
}
inline engine::PumpResult idle() { return engine::PumpResult::idle; }

// Boxes answered at once, lock waits idle, severe errors abort; `clock`
// (when given) fixes the time.
inline void install_hooks(engine::LocalTime (*clock)() = nullptr) {
  engine::EngineHooks hooks{};
  hooks.message_box = quiet_box;
  hooks.fatal_exit = severe;
  hooks.pump = idle;
  if (clock) hooks.local_time = clock;
  engine::dbHooks_install(hooks);
}

// The fuzzer's one temporary directory, /tmp/<prefix>XXXXXX, made on first
// call and removed with everything in it when the process ends.
inline const std::string& temp_dir(const char* prefix) {
  static std::string dir;
  if (dir.empty()) {
    std::string templ = std::string("/tmp/") + prefix + "XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    dir = templ;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// Copies tests/fixtures/<name> into `dir` for each name; aborts on failure.
// A plain read/write loop that retries calls a signal interrupted: the
// fuzzer's timeout timer interrupts system calls, and the library's copy
// gives up on such an interruption.
inline void copy_fixtures(const std::string& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const std::string from = std::string(ZEPHOL_FIXTURES) + "/" + name;
    const std::string to = dir + "/" + name;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    char buffer[65536];
    while (ok) {
      ssize_t got = ::read(in, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      for (ssize_t put = 0; ok && put < got;) {
        ssize_t n = ::write(out, buffer + put, static_cast<size_t>(got - put));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        put += n > 0 ? n : 0;
      }
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (!ok) {
      std::fprintf(stderr, "cannot copy the fixture %s: %s\n", name, std::strerror(errno));
      std::abort();
    }
  }
}

// Writes `n` bytes as the whole file at `path`; aborts on failure.
inline void write_file(const std::string& path, const uint8_t* bytes, size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (n && ::write(fd, bytes, n) != static_cast<ssize_t>(n)) std::abort();
  ::close(fd);
}

// Opens the table at `path` in `code`, made a context of `config` (files
// opened only when asked, lock waits not retried); null when it does not open.
inline engine::DBDDATA* open_table(engine::DBCCODE* code, engine::Config config, const std::string& path) {
  engine::dbDinit_config(code, config);
  code->auto_open = 0;
  code->lock_wait = 0;
  return engine::dbDopen(code, path.c_str(), ::open(path.c_str(), O_RDWR | O_CLOEXEC));
}

}  // namespace zephol::fuzz
