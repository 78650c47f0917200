// Key forms of numbers and dates, shared by the expression evaluator (which
// turns values into keys) and the index code (which turns search texts into
// keys the same way).
//
// NTX numeric key text (Clipper configuration), `length` bytes:
//   the number as right-aligned decimal text, every leading blank and the
//   '-' made '0'; for a negative number every byte c then becomes 92 - c,
//   so '0'..'9' become ','..'#' and '.' stays '.': negative keys sort below
//   positive ones and in reverse order of size.
//     "  -12.50" -> "00012.50" -> ",,,+).+,"
//
// CDX sortable double (FoxPro configuration), 8 bytes:
//   the IEEE double in big-endian byte order; for zero or a positive value
//   the first byte gets 0x80 added, for a negative value every byte is
//   complemented. Unsigned byte comparison orders the keys as the numbers.
//     1.0 -> BF F0 00 00 00 00 00 00    0.0 -> 80 00 00 00 00 00 00 00
//    -1.0 -> 40 0F FF FF FF FF FF FF
#pragma once

#include <cstdint>

namespace zephol::engine {

// Largest width of a number written as key or STR text.
inline constexpr int kNumberTextMax = 128;

// Turns a numeric field's text (or a number already written as decimal text)
// into NTX key text in place.
void dbEkey_numeric_text(char* text, int length);

// The NTX key of a numeric field's text (`length` bytes, `decimals` places)
// into `out` (`length` bytes; may be `text` itself): the key of the field's
// value at its width and decimals. Text already in the form the width and
// decimals give (blanks, an optional '-', the integer digits, '.' and the
// decimals) is its own key text; any other text (blank, left-aligned,
// leading zeros, fewer decimals) is read as a number and written in that
// form first, so "        " and "    0.00" give one key.
void dbEkey_field_text(const char* text, int length, int decimals, char* out);

// Writes `value` as NTX key text of exactly `length` bytes with `decimals`
// places (the decimal text of dbCdtodbA5, then dbEkey_numeric_text). All '*'
// when the integer part does not fit. Returns 0, or -1 when `length` is not
// 1..kNumberTextMax or `decimals` is negative or not below `length` (nothing
// is written then).
int dbEkey_number_text(double value, char* out, int length, int decimals);

// CDX logical key, 1 byte: 'T' or 'F'.
//
// CDX integer key (a tag over one I field), 4 bytes: the 32-bit value in
// big-endian byte order with its sign bit flipped, so that unsigned byte
// comparison orders the keys as the numbers.
//     1 -> 80 00 00 01    0 -> 80 00 00 00    -1 -> 7F FF FF FF
void dbEkey_integer(int32_t value, uint8_t out[4]);
int32_t dbEkey_unintegered(const uint8_t key[4]);

// The 8-byte sortable form of `value` (negative zero is stored as zero).
void dbEkey_sortable(double value, uint8_t out[8]);
// The double a sortable key holds (the inverse of dbEkey_sortable).
double dbEkey_unsortable(const uint8_t key[8]);

}  // namespace zephol::engine
