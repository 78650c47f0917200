// Fields, dates and conversions.
//
// Every field is text of exactly `length` bytes in the record buffer:
//   C  text, left-aligned, blank-padded
//   N  decimal text, right-aligned, blank-padded ('.' and `decimals` digits)
//   F  as N
//   L  one character: T, t, Y or y is true, anything else false
//   D  CCYYMMDD, or eight blanks for an empty date
//   M  first block number of the memo, right-aligned, blanks for none
//
// Julian day numbers: 1 January of year 1 (proleptic Gregorian) is 1721426;
// 0 is the empty date and -1 an invalid one.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/dbf_layout.h"

namespace zephol::engine {

struct DBDDATA;
struct DBMENTRY;

inline constexpr long kJulianYearOne = 1721426;

struct DBFFIELD {
  char name[kDbfLongFieldNameMax + 1];  // NUL-terminated, as stored: at most 10 characters, dBASE 7 32
  uint16_t length;   // bytes in the record
  int16_t decimals;  // N and F fields; 0 otherwise
  int16_t type;      // the type letter, upper case
  uint16_t offset;   // position in the record (the deletion flag is byte 0)
  DBDDATA* data;     // the owning table
  DBMENTRY* memo;    // the memo entry (M fields only)
  uint8_t flags;     // Visual FoxPro field flags (dbf_layout.h), else 0
  int16_t null_bit;  // its bit in _NullFlags when it is nullable, else -1
  int16_t length_bit;  // V and Q: its bit in _NullFlags saying the value is short, else -1
};

// The field of that name, in any letter case (1-based; -1 when none).
int dbDfield_number(DBDDATA* data, const char* name);
DBFFIELD* dbDfield(DBDDATA* data, const char* name);

char* dbFptr(DBFFIELD* field);
char* dbFassign_ptr(DBFFIELD* field);
// Numbers read from a field never look past its `length` bytes. The double
// is returned by value (no shared result cell).
long dbFlong(DBFFIELD* field);
double dbFdouble(DBFFIELD* field);
int dbFtrue(DBFFIELD* field);
void dbFassign_long(DBFFIELD* field, long value);
void dbFassign_double(DBFFIELD* field, double value);
// Copies `text` into a character field, blank-padded or cut to its length.
void dbFassign_text(DBFFIELD* field, const char* text, unsigned length);

// Stored dates are exactly 8 characters, never NUL-terminated. dbAassign
// writes eight blanks for julian <= 0 and eight '*' for a day outside years
// 1-9999.
long dbAjulian(const char* ccyymmdd);
// 1 when the 8 bytes are digits that name a day (a date as stored), else 0.
// dbAjulian reads numbers the way the engine always has (blanks and signs
// too), so it alone does not tell a date from other bytes.
int dbAis_date(const char* bytes);
void dbAassign(char* out, long julian);
int dbAday_of_year(int year, int month, int day);
long dbAdays_before(int year);
int dbAmonth_day(int year, int day_of_year, int* month, int* day);
// Writes exactly strlen(picture) characters, no terminator.
void dbAformat(const char* ccyymmdd, char* out, const char* picture);
void dbAinit(char* ccyymmdd_out, const char* text, const char* picture);
// Eight characters each (CCYYMMDD, HH:MM:SS), no terminator.
void dbAtoday(char* out);
void dbAtime(char* out);
// The 10-byte month-name entry of month 1-12 (others are clamped to it).
const char* dbAmonth_name(int month);

// Writes exactly `length` characters, no terminator.
void dbCdtodbA5(double value, char* out, int length, int decimals);
// Read at most n characters (127 for integers, 49 for doubles) and stop at a
// NUL. Integers saturate at the 16-bit / 32-bit range; the double is returned
// by value.
int dbCatoi(const char* text, int n);
long dbCatol(const char* text, int n);
double dbCatof(const char* text, int n);

}  // namespace zephol::engine
