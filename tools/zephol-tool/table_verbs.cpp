// Table verbs: `info TABLE` (header, fields, record count, memo file) and
// `dump TABLE` (every record, with memo lengths; with --csv the table as RFC
// 4180 CSV). Text comes out in UTF-8, converted from the table's code page.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/bytes.h"
#include "engine/core/csv.h"
#include "engine/core/field.h"
#include "engine/core/field_value.h"
#include "engine/core/table.h"
#include "engine/core/memo.h"
#include "tools/zephol-tool/tool.h"

namespace zephol::tool {

namespace {

using engine::DBDDATA;
using engine::DBFFIELD;

const char* memo_kind(const DBDDATA* data) {
  return data->family == engine::Config::foxpro ? "FPT" : "DBT";
}

int info(const Options& options, char** operands) {
  OpenTable table;
  if (!open_table(options, operands[0], &table)) return kExitFailure;
  DBDDATA* data = table.data;
  long count = engine::dbDreccount(data);
  const unsigned char* h = table.header;

  std::printf("table:            %s\n", operands[0]);
  std::printf("configuration:    %s\n", config_name(data->code->config));
  std::printf("version:          0x%02X\n", data->header.version);
  std::printf("last update:      %04d-%02d-%02d\n", 1900 + data->header.update[0], data->header.update[1],
              data->header.update[2]);
  std::printf("records:          %ld\n", count);
  std::printf("header records:   %lu\n", static_cast<unsigned long>(engine::dbBget32le(h + 4)));
  if (std::string claim = count_claim(data); !claim.empty()) std::printf("damaged count:    %s\n", claim.c_str());
  std::printf("header length:    %u\n", data->header.header_length);
  std::printf("record length:    %u\n", data->record_length);
  if (std::string claim = record_length_claim(data); !claim.empty()) std::printf("warning:          %s\n", claim.c_str());
  std::printf("production index: %s\n", h[28] & 1 ? "yes" : "no");
  if (data->read_only) std::printf("read-only:        %s\n", data->read_only);
  std::printf("code page:        %s\n", engine::dbUcodepage_name(table.codepage.number).c_str());
  if (data->memo.file.handle >= 0)
    std::printf("memo file:        %s (%s, block size %d)\n", data->memo.file.name, memo_kind(data),
                data->memo.block_size);
  else if (data->memo_count)
    std::printf("memo file:        none found (%s expected)\n", memo_kind(data));
  else
    std::printf("memo file:        none\n");
  std::printf("fields:           %d\n", data->field_count);
  // The name column fits the longest name (dBASE 7 names reach 32 characters).
  int name_width = engine::kDbfFieldNameMax;
  for (int i = 0; i < data->field_count; ++i)
    name_width = std::max(name_width, static_cast<int>(std::strlen(data->fields[i].name)));
  for (int i = 0; i < data->field_count; ++i) {
    const DBFFIELD& f = data->fields[i];
    std::printf("  %3d  %-*s  %c  %5u  %2d\n", i + 1, name_width, table_utf8(&table, f.name, std::strlen(f.name)).c_str(),
                static_cast<char>(f.type), f.length, f.decimals);
  }
  bool ok = count >= 0;
  return close_table(&table) && ok ? kExitOk : kExitFailure;
}

// ---- dump --csv ----

// One CSV field after the separator of those before it.
void put_csv_field(const std::string& text, bool first) {
  if (!first) std::fputc(',', stdout);
  const std::string quoted = engine::dbCSVfield(text);
  std::fwrite(quoted.data(), 1, quoted.size(), stdout);
}

// Reads every record in turn into the record buffer and calls `visit` with
// its number; false at the first record that cannot be read or that
// `visit` fails on.
template <typename Visit>
bool each_record(DBDDATA* data, Visit visit) {
  const long count = engine::dbDreccount(data);
  if (count < 0) return false;
  for (long recno = 1; recno <= count; ++recno)
    if (engine::dbDgo(data, recno) != 0 || !visit(recno)) return false;
  return true;
}

int dump_csv(OpenTable* table, bool deleted) {
  DBDDATA* data = table->data;
  for (int i = 0; i < data->field_count; ++i) {
    const char* name = data->fields[i].name;
    put_csv_field(table_utf8(table, name, std::strlen(name)), i == 0);
  }
  std::fputs("\r\n", stdout);
  bool memo_failed = false;
  const bool ok = each_record(data, [&](long) {
    // Some writers mark a live record with 0x00 instead of a blank.
    if (data->record[0] == '*' && !deleted) return true;
    for (int i = 0; i < data->field_count; ++i) {
      std::string value;
      if (engine::dbCSVvalue(&data->fields[i], &table->codepage, &value) < 0) {
        // One damaged memo fails that value alone (reported, left empty).
        memo_failed = true;
        value.clear();
        engine::dbUset_error(data->code, 0);
      }
      put_csv_field(value, i == 0);
    }
    std::fputs("\r\n", stdout);
    return true;
  });
  return close_table(table) && ok && !memo_failed ? kExitOk : kExitFailure;
}

// A field other than M in a dump: the types Zephol writes as stored, the
// others decoded; binary data as 0x and hexadecimal digits; a null field as
// NULL.
void put_dump_value(OpenTable* table, DBFFIELD* f) {
  std::string text;
  if (f->null_bit >= 0 && engine::dbFvalue(f, &text) == engine::FieldKind::null) {
    std::fputs("NULL", stdout);
    return;
  }
  if (!engine::dbDtype_read_only(f->type)) {
    const std::string stored = table_utf8(table, engine::dbFptr(f), f->length);
    return put_bytes(stdout, stored.data(), stored.size());
  }
  engine::FieldKind kind = engine::dbFvalue(f, &text);
  if (kind == engine::FieldKind::memo) text.assign(engine::dbFptr(f), f->length);
  if (kind == engine::FieldKind::memo || kind == engine::FieldKind::binary)
    std::printf("0x%s", engine::dbCSVhex(text.data(), text.size()).c_str());
  else if (kind == engine::FieldKind::null)
    std::fputs("NULL", stdout);
  else {
    if (kind == engine::FieldKind::text) text = table_utf8(table, text.data(), text.size());
    put_bytes(stdout, text.data(), text.size());
  }
}

// One line per record: number, deletion flag, then every field as stored,
// separated by tabs; a memo field shows its memo's length ("-" when the
// table has no memo file open, "!" when the memo cannot be read: its error
// is reported, the dump goes on and ends with a failure). The types stored
// in binary show their decoded text (as the CSV does), binary data as 0x and
// hexadecimal digits.
int dump(const Options& options, char** operands) {
  if (options.sql) return dump_sql(options, operands);
  OpenTable table;
  if (!open_table(options, operands[0], &table)) return kExitFailure;
  if (options.csv) return dump_csv(&table, options.deleted);
  DBDDATA* data = table.data;
  bool memo_failed = false;
  const bool ok = each_record(data, [&](long recno) {
    std::printf("%ld\t%c", recno, data->record[0]);
    for (int i = 0; i < data->field_count; ++i) {
      DBFFIELD* f = &data->fields[i];
      std::fputc('\t', stdout);
      if (f->type != 'M') {
        put_dump_value(&table, f);
        continue;
      }
      int rc = engine::dbMread(f->memo);
      if (rc < 0) {
        // One damaged memo fails that value alone.
        std::fputc('!', stdout);
        memo_failed = true;
        engine::dbUset_error(data->code, 0);
        continue;
      }
      if (rc == engine::r_not_found) std::fputc('-', stdout);
      else std::printf("%u", f->memo->length);
    }
    std::fputc('\n', stdout);
    return true;
  });
  return close_table(&table) && ok && !memo_failed ? kExitOk : kExitFailure;
}

const Verb kVerbs[] = {
    {"info", "TABLE", "header, fields, record count and memo file of a table", 1, &info},
    {"dump", "TABLE", "every record: number, deletion flag, fields in UTF-8, memo lengths (--csv [--deleted]: CSV)", 1,
     &dump},
};

}  // namespace

int table_option(int, char** argv, int* i, Options* options) {
  const char* arg = argv[*i];
  if (std::strcmp(arg, "--csv") == 0) return options->csv = true, 1;
  if (std::strcmp(arg, "--deleted") == 0) return options->deleted = true, 1;
  return 0;
}

VerbGroup table_verbs() { return {kVerbs, static_cast<int>(sizeof kVerbs / sizeof kVerbs[0])}; }

}  // namespace zephol::tool
