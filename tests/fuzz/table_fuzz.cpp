// Fuzzes opening a table with its memo file, reading every record, its
// memos, every field's decoded value and expressions over its fields, writing one memo back, and closing,
// in both configurations.
//
// Input: the table's bytes, optionally followed by the marker @@MEMO@@ and the
// memo file's bytes (written as both T.DBT and T.FPT). Engine messages are
// swallowed; a severe error is a finding (bad input must only ever give a
// normal error), and so is a table left open after its close.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/field_value.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"
#include "fuzz_support.h"

namespace {

using namespace zephol::engine;
using namespace zephol::fuzz;

constexpr char kMarker[] = "@@MEMO@@";
constexpr long kRecordLimit = 100000;

std::string g_dir;

LocalTime fixed_time() { return LocalTime{2026, 1, 2, 3, 4, 5}; }

void setup() {
  g_dir = temp_dir("zephol-table-fuzz-");
  install_hooks(fixed_time);
}

void put_file(const std::string& name, const uint8_t* bytes, size_t n, bool present) {
  std::string path = g_dir + "/" + name;
  if (present) write_file(path, bytes, n);
  else ::unlink(path.c_str());
}

bool ok(const DBCCODE& code) { return code.error_code >= 0; }

constexpr int kExpressionFields = 8;

// Expressions over the first fields, as values: a field of any length read
// as a number, a date or a logical never reads past its record.
int compile_fields(DBDDATA* data, DBEEXPR** out) {
  int n = 0;
  for (int i = 0; i < data->field_count && n < kExpressionFields; ++i) {
    const DBFFIELD& f = data->fields[i];
    const char* form = f.type == 'D' || f.type == 'N' || f.type == 'F' ? "%s + 1"
                       : f.type == 'L'                                 ? ".NOT. %s"
                                                                       : "UPPER(%s)";
    char text[40];
    std::snprintf(text, sizeof text, form, f.name);
    dbUset_error(data->code, 0);
    if (DBEEXPR* e = dbEparse(data, text)) out[n++] = e;
  }
  dbUset_error(data->code, 0);
  return n;
}

void exercise(Config config) {
  DBCCODE code;
  DBDDATA* data = open_table(&code, config, g_dir + "/T.DBF");
  if (!data) {
    if (code.data_list.count != 0) std::abort();
    return;
  }
  DBEEXPR* exprs[kExpressionFields];
  int expr_count = compile_fields(data, exprs);
  long count = dbDreccount(data);
  for (long recno = 1; ok(code) && recno <= count && recno <= kRecordLimit; ++recno) {
    if (dbDgo(data, recno) != 0) break;
    for (int i = 0; i < data->memo_count && ok(code); ++i) dbMread(&data->memos[i]);
    std::string value;
    for (int i = 0; i < data->field_count; ++i) dbFvalue(&data->fields[i], &value);
    for (int i = 0; i < expr_count && ok(code); ++i) {
      char* result;
      dbEkey(exprs[i], &result);
    }
  }
  for (int i = 0; i < expr_count; ++i) dbEfree(exprs[i]);
  // Rewrite the first record's memos with a text of its own.
  if (ok(code) && count > 0 && data->memo_count && dbDgo(data, 1) == 0) {
    std::string text(600, 'm');
    for (int i = 0; i < data->memo_count && ok(code); ++i)
      dbMassign(&data->memos[i], text.data(), static_cast<unsigned>(text.size() - 100 * i));
    if (ok(code) && dbDwrite(data, 1) == 0 && dbDgo(data, 1) == 0)
      for (int i = 0; i < data->memo_count && ok(code); ++i)
        // (With one memo field: several may share a block in a damaged file.)
        if (dbMread(&data->memos[i]) == 0 && data->memo.file.handle >= 0 && data->memo_count == 1 &&
            data->memos[i].length != text.size() - 100 * i)
          std::abort();  // a memo written is read back as written
  }
  dbDclose(data);
  if (code.data_list.count != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t n) {
  if (g_dir.empty()) setup();
  const uint8_t* memo = nullptr;
  size_t table_n = n;
  size_t marker_n = sizeof kMarker - 1;
  for (size_t i = 0; i + marker_n <= n; ++i)
    if (std::memcmp(bytes + i, kMarker, marker_n) == 0) {
      table_n = i;
      memo = bytes + i + marker_n;
      break;
    }
  size_t memo_n = memo ? n - table_n - marker_n : 0;
  for (Config config : {Config::clipper, Config::foxpro}) {
    put_file("T.DBF", bytes, table_n, true);
    put_file("T.DBT", memo, memo_n, memo != nullptr);
    put_file("T.FPT", memo, memo_n, memo != nullptr);
    exercise(config);
  }
  return 0;
}
