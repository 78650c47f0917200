// Byte encoding of on-disk integers. Nothing in the engine casts raw bytes
// onto structs: every field of a file is read and written through these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zephol::engine {

inline uint16_t dbBget16le(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t dbBget32le(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint16_t dbBget16be(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t dbBget32be(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}
inline void dbBput16le(void* p, uint16_t v) {
  auto b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void dbBput32le(void* p, uint32_t v) {
  auto b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void dbBput16be(void* p, uint16_t v) {
  auto b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void dbBput32be(void* p, uint32_t v) {
  auto b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Bounds-checked readers over a buffer: they fail (return false) rather than
// read past `end`.
inline bool dbBfits(const void* p, size_t n, const void* end) {
  return static_cast<const uint8_t*>(p) <= static_cast<const uint8_t*>(end) &&
         n <= static_cast<size_t>(static_cast<const uint8_t*>(end) - static_cast<const uint8_t*>(p));
}

}  // namespace zephol::engine
