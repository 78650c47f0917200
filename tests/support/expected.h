// Readers of tests/fixtures/expected/*.txt: what the program that wrote the
// fixtures reads from each table and index.
//
// Table form (<TABLE>.DBF.txt):
//   HEADER: version=0x83 lastupd=126/12/24 reccount=60 hdrlen=258 reclen=68 byte28=0x00 byte29=0x00
//   RECCOUNT: 60
//   MEMOFILE: CUST.DBT  MEMOTYPE: DBT  MEMOBLOCKSIZE: 512      (or MEMOFILE: none)
//   FIELD: 1 NAME C 20 0                                       (number name type length decimals)
//   recno<TAB>flag<TAB>field...                                 (one line per record)
// Fields are as stored, but that a blank numeric field shows the 0 it is
// read as (in the field's width and decimals); a memo field is
// `length:md5:first 40 characters`.
//
// Index form (<NAME>.NTX.txt, <NAME>.CDX.txt), one block per tag:
//   TAG: NAME
//   KEY: NAME
//   FOR:                                                       (empty without a condition)
//   KEYTYPE: C  KEYSIZE: 20  KEYDEC: 0
//   UNIQUE: F  DESCEND: F
//   KEYCOUNT: 60
//   recno<TAB>key                                               (every key in index order)
// Lines of other kinds are skipped.
//
// Seek form (SEEKS.txt): see ExpectedSeek.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zephol::test {

struct ExpectedField {
  std::string name;  // as stored, upper case
  char type = 0;     // C, N, F, L, D or M
  int length = 0;
  int decimals = 0;
};

struct ExpectedMemo {
  unsigned long length = 0;  // bytes of text
  std::string md5;           // 32 lower-case hex digits
  std::string head;          // the first 40 characters (fewer for a shorter memo)
};

struct ExpectedRecord {
  long recno = 0;
  char flag = ' ';                  // the deletion flag as stored: ' ' or '*'
  std::vector<std::string> values;  // one per field, as stored; memo fields hold their column text
  std::vector<ExpectedMemo> memos;  // one per field; filled for memo fields only
};

struct ExpectedTable {
  int version = 0;              // header byte 0
  int update[3] = {0, 0, 0};    // header bytes 1-3: year - 1900, month, day
  long header_count = 0;        // reccount of the HEADER line (bytes 4-7)
  int header_length = 0;
  int record_length = 0;
  int byte28 = 0;
  int byte29 = 0;
  long record_count = 0;        // the RECCOUNT line
  std::string memo_file;        // empty when the table has none
  std::string memo_type;        // "DBT" or "FPT"
  int memo_block_size = 0;
  std::vector<ExpectedField> fields;
  std::vector<ExpectedRecord> records;  // in record order
};

struct ExpectedKey {
  long recno = 0;
  std::string key;  // as shown: character keys padded to the key size
};

struct ExpectedTag {
  std::string name;
  std::string key_expr;  // the key expression as stored
  std::string for_expr;  // empty without a FOR condition
  char key_type = 0;     // C, N or D
  int key_size = 0;
  int key_decimals = 0;
  bool unique = false;
  bool descend = false;
  long key_count = 0;
  std::vector<ExpectedKey> keys;  // in index order
};

struct ExpectedIndex {
  std::vector<ExpectedTag> tags;  // in file order
  // The tag of that name, or null.
  const ExpectedTag* tag(const std::string& name) const;
};

// One seek of SEEKS.txt, as that program made it:
//   NUMSAMT.NTX - SEEK: 421.85  FOUND: T  RECNO: 8  EOF: F  KEYNO: 35  KEY: 421.85
// (the second word is the CDX tag, "-" for an NTX). Past the last key RECNO
// is the record count + 1, EOF is T, KEYNO 0 and KEY empty.
struct ExpectedSeek {
  std::string file;  // the index file
  std::string tag;   // the CDX tag, empty for an NTX
  std::string text;  // the text sought
  bool found = false;
  long recno = 0;    // the record the seek left the table on
  bool eof = false;
  long keyno = 0;    // 1-based position of the key it stopped on in walk order, 0 at the end
  std::string key;   // that key, shown as in the index form
};

// Whether a field's bytes as stored are what the expected file shows: the
// same bytes, or blanks in a numeric field that the file shows as 0.
// The parts of `s` between the `sep` characters (one part when it has none).
std::vector<std::string> split(const std::string& s, char sep);

bool storedAsShown(const ExpectedField& field, const std::string& stored, const std::string& shown);

// Tag `tag` of the expected file of index `file` (e.g. "CUSTNAME.NTX");
// empty, with the test failed, when the file or the tag is not there.
ExpectedTag expectedTag(const std::string& file, const std::string& tag);

// The path of tests/fixtures/expected/<file>.txt, e.g. expectedPath("CUST.DBF").
std::string expectedPath(const std::string& file);

// Read an expected file; nullopt (with the reason in *error) when it cannot
// be read or a line does not parse.
std::optional<ExpectedTable> loadExpectedTable(const std::string& path, std::string* error = nullptr);
std::optional<ExpectedIndex> loadExpectedIndex(const std::string& path, std::string* error = nullptr);
std::optional<std::vector<ExpectedSeek>> loadExpectedSeeks(const std::string& path, std::string* error = nullptr);

}  // namespace zephol::test
