// Context initialisation and the two error reports.
#include "engine/core/context.h"

#include <cstdarg>
#include <cstring>

#include "engine/core/hooks.h"

namespace zephol::engine {

namespace {

struct ErrorRow {
  int16_t code;
  const char* text;
};

// Scanned from the top until the row with code 0.
constexpr ErrorRow kErrors[] = {
    {e_close, "Closing File"},
    {e_create, "Creating File"},
    {e_length, "Determining File Length"},
    {e_length_set, "Setting File Length"},
    {e_lock, "Locking File"},
    {e_open, "Opening File"},
    {e_read, "Reading File"},
    {e_remove, "Removing File"},
    {e_rename, "Renaming File"},
    {e_seek, "Seeking to File Position"},
    {e_unlock, "Unlocking File"},
    {e_write, "Writing to File"},
    {e_data, "File is not a Data File"},
    {e_field_name, "Unrecognized Field Name"},
    {e_field_type, "Unrecognized Field Type"},
    {e_record_length, "Record Length is too Large"},
    {e_tag_missing, "Tag Entry Missing"},
    {e_index, "Not a Correct Index File"},
    {e_tag_name, "Tag Name not Found"},
    {e_unique, "Unique Key Error"},
    {e_comma_bracket, "Comma or Bracket Expected"},
    {e_complete, "Expression not Complete"},
    {e_data_name, "Data File Name not Located"},
    {e_num_parms, "Number of Parameters is Wrong"},
    {e_overflow, "Overflow while Evaluating Expression"},
    {e_right_bracket, "Right Bracket Missing"},
    {e_type_sub, "Sub-expression Type is Wrong"},
    {e_not_function, "Unrecognized Function"},
    {e_not_operator, "Unrecognized Operator"},
    {e_not_value, "Unrecognized Value"},
    {e_unterminated, "Unterminated String"},
    {e_info, "Unexpected Information"},
    {e_memory, "Out of Memory"},
    {e_parm, "Unexpected Parameter"},
    {e_result, "Unexpected Result"},
    {0, nullptr},
};

// Texts of both boxes are built in a buffer of this size; a piece that would
// bring the text to kTextLimit characters is dropped with all that follow.
constexpr int kTextBuffer = 258;
constexpr int kTextLimit = 257;

struct Text {
  char buf[kTextBuffer];
  int len;
};

void text_add(Text& t, const char* s) {
  int n = static_cast<int>(std::strlen(s));
  if (n > kTextBuffer - 1 - t.len) n = kTextBuffer - 1 - t.len;
  std::memcpy(t.buf + t.len, s, static_cast<size_t>(n));
  t.len += n;
  t.buf[t.len] = '\0';
}

// "Error #: " and the code in four characters.
void text_code(Text& t, int error) {
  char digits[5];
  dbUltoa(error, digits, 4);
  digits[4] = '\0';
  text_add(t, "Error");
  text_add(t, " #: ");
  text_add(t, digits);
}

// Appends each context string followed by `sep` while the text stays below
// the limit; `reserve` is the room the rule keeps for the separator.
void text_contexts(Text& t, va_list args, const char* sep, int reserve) {
  for (const char* s = va_arg(args, const char*); s; s = va_arg(args, const char*)) {
    if (t.len + static_cast<int>(std::strlen(s)) + reserve >= kTextLimit) break;
    text_add(t, s);
    text_add(t, sep);
  }
}

}  // namespace

void dbDinit_config(DBCCODE* code, Config config) {
  std::memset(code, 0, sizeof *code);
  code->config = config;
  dbYregistry_reset(config);
  code->default_unique = r_unique_continue;
  dbUncpy(code->date_format, "MM/DD/YY", 19);
  code->memo_block_size = 1024;
  code->sort_buffer_size = 61440;
  code->write_buffer_size = 4096;
  code->sort_memory = 64u << 20;
  code->block_pool_more = 10;
  code->data_pool_more = 5;
  code->index_pool_more = 5;
  code->tag_pool_more = 10;
  code->data_pool_first = 5;
  code->block_pool_first = 10;
  code->index_pool_first = 5;
  code->tag_pool_first = 10;
  code->field_name_error = 1;
  code->open_error = 1;
  code->create_error = 1;
  code->create_existing = 1;
  code->lock_wait = 1;
  code->auto_open = 1;
  code->numeric_width = 10;
  code->decimals = 0;
  code->error_code = 0;
  code->init_marker = kInitMarker;
}

const char* dbUerror_text(int error) {
  for (const ErrorRow* row = kErrors; row->code != 0 || row->text; ++row)
    if (row->code == error) return row->text;
  return nullptr;
}

int dbUerror(DBCCODE* code, int error, ...) {
  code->error_code = static_cast<int16_t>(error);

  Text t{};
  bool fox = code->config == Config::foxpro;
  if (fox) {
    text_code(t, error);
    text_add(t, "\n");
  }
  if (const char* message = dbUerror_text(error)) {
    text_add(t, message);
    text_add(t, "\n");
  }
  va_list args;
  va_start(args, error);
  text_contexts(t, args, "\n", 3);
  va_end(args);

  dbHooks().oem_to_ansi(t.buf);
  unsigned style = MB_ICONHAND;
  if (error == e_memory) style |= MB_SYSTEMMODAL;
  if (dbHooks().message_box(t.buf, fox ? "TABULON ERROR" : "Error", style) == 0)
    dbUsevere(code->config, e_memory, nullptr);
  return error;
}

void dbUsevere(Config config, int error, ...) {
  Text t{};
  text_code(t, error);
  text_add(t, "; ");
  if (const char* message = dbUerror_text(error)) {
    text_add(t, message);
    text_add(t, "; ");
  }
  va_list args;
  va_start(args, error);
  text_contexts(t, args, "; ", 4);
  va_end(args);

  dbHooks().oem_to_ansi(t.buf);
  dbHooks().message_box(t.buf, config == Config::foxpro ? "TABULON SEVERE ERROR" : "",
                        MB_ICONHAND);
  dbHooks_end_program(t.buf);
}

int dbUset_error(DBCCODE* code, int value) {
  int previous = code->error_code;
  code->error_code = static_cast<int16_t>(value);
  return previous;
}

void dbUltoa(long value, char* out, int width) {
  int n = width < 0 ? -width : width;
  if (n == 0) return;
  unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  for (int i = n - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (magnitude > 0) {
    std::memset(out, '*', static_cast<size_t>(n));
    return;
  }
  // Blank the leading zeros of a positive width, the last digit always stays.
  if (width > 0)
    for (int i = 0; i < n - 1 && out[i] == '0'; ++i) out[i] = ' ';
  if (value < 0) {
    if (out[0] != ' ') {
      std::memset(out, '*', static_cast<size_t>(n));
      return;
    }
    int i = n - 1;
    while (out[i] != ' ') --i;
    out[i] = '-';
  }
}

}  // namespace zephol::engine
