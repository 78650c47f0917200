// Default platform hooks and the installed set.
#include "engine/core/hooks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zephol::engine {

namespace {

PumpResult default_pump() { return PumpResult::idle; }

// Code page 437 bytes 0x80-0xFF in Windows-1252. Characters that 1252 lacks
// (box drawing, shades, Greek, mathematical signs) get a plain look-alike so
// the conversion stays one byte for one byte.
constexpr unsigned char kOemHigh[128] = {
    // 0x80: C-cedilla, u-umlaut, e-acute, ...
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    // 0x90: E-acute, ae, AE, ..., cent, pound, yen, peseta, florin
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 'P', 0x83,
    // 0xA0: a-acute, ..., reversed not, not, 1/2, 1/4, inverted !, guillemets
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, '-', 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    // 0xB0: shades and box drawing
    '#', '#', '#', '|', '+', '+', '+', '+', '+', '+', '|', '+', '+', '+', '+', '+',
    // 0xC0
    '+', '+', '+', '+', '-', '+', '+', '+', '+', '+', '+', '+', '+', '=', '+', '+',
    // 0xD0: box drawing, then blocks
    '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '#', '#', '#', '#', '#',
    // 0xE0: alpha, sharp s, Gamma, pi, Sigma, sigma, micro, tau, Phi, Theta,
    // Omega, delta, infinity, phi, epsilon, intersection
    'a', 0xDF, 'G', 'p', 'S', 's', 0xB5, 't', 'F', 'T', 'O', 'd', '8', 'f', 'e', 'n',
    // 0xF0: identical, plus-minus, >=, <=, integral halves, divide, approx,
    // degree, bullet, middle dot, root, superscript n, 2, square, nbsp
    '=', 0xB1, '>', '<', '(', ')', 0xF7, '~', 0xB0, 0xB7, 0xB7, 'v', 'n', 0xB2, '#', 0xA0,
};

EngineHooks defaults() {
  return EngineHooks{dbHooks_default_message_box, dbHooks_default_fatal_exit, default_pump,
                     dbHooks_default_oem_to_ansi, dbHooks_default_local_time};
}

EngineHooks& installed() {
  static EngineHooks hooks = defaults();
  return hooks;
}

}  // namespace

int dbHooks_default_message_box(const char* text, const char* caption, unsigned /*style*/) {
  std::fprintf(stderr, "%s%s%s\n", caption ? caption : "", caption && *caption ? ": " : "",
               text ? text : "");
  return IDOK;
}

void dbHooks_default_fatal_exit(const char* text) {
  std::fprintf(stderr, "%s\n", text ? text : "");
  std::fflush(stderr);
  std::_Exit(1);
}

void dbHooks_default_oem_to_ansi(char* text) {
  if (!text) return;
  for (auto* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    if (*p >= 0x80) *p = kOemHigh[*p - 0x80];
}

LocalTime dbHooks_default_local_time() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

EngineHooks dbHooks_install(const EngineHooks& hooks) {
  EngineHooks previous = installed();
  EngineHooks base = defaults();
  EngineHooks next{
      hooks.message_box ? hooks.message_box : base.message_box,
      hooks.fatal_exit ? hooks.fatal_exit : base.fatal_exit,
      hooks.pump ? hooks.pump : base.pump,
      hooks.oem_to_ansi ? hooks.oem_to_ansi : base.oem_to_ansi,
      hooks.local_time ? hooks.local_time : base.local_time,
  };
  installed() = next;
  return previous;
}

const EngineHooks& dbHooks() { return installed(); }

void dbHooks_end_program(const char* text) {
  installed().fatal_exit(text);
  std::_Exit(1);
}

}  // namespace zephol::engine
