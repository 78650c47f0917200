// A small MD5 (RFC 1321) for comparing memo texts with the digests the
// expected files list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zephol::test {

// The digest of `n` bytes as 32 lower-case hex digits.
std::string md5Hex(const void* data, size_t n);
inline std::string md5Hex(std::string_view bytes) { return md5Hex(bytes.data(), bytes.size()); }

}  // namespace zephol::test
