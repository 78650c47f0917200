// Comparing the server's rows with the tables: a digest of each row's
// canonical text (its values as the server prints them, tab-separated,
// escaped as COPY text, NULL as \N), computed by the server in SQL and here
// from the records.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/pg-export/pg_connection.h"
#include "tools/pg-export/pg_export.h"
#include "tools/pg-export/pg_source.h"

namespace zephol::pgexport {

namespace {

// Mismatches listed in full; the rest are only counted.
constexpr size_t kProblemsShown = 20;
// Mismatching rows whose differing columns are looked up.
constexpr size_t kRowsDetailed = 5;

std::string md5_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) out += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return out;
}

bool is_text(ColumnType type) { return type == ColumnType::varchar || type == ColumnType::text; }

// The SQL of one column's canonical text.
std::string canonical_sql(const Column& c, const std::string& recno_sql, bool is_recno) {
  if (is_recno) return recno_sql;
  std::string v = quote_identifier(c.name) + "::" + (is_text(c.type) ? "text" : type_sql(c) + "::text");
  if (is_text(c.type))
    v = "replace(replace(replace(replace(" + v + ", E'\\\\', E'\\\\\\\\'), E'\\t', E'\\\\t'), E'\\n', E'\\\\n'), "
        "E'\\r', E'\\\\r')";
  return "coalesce(" + v + ", E'\\\\N')";
}

// A value as a report shows it: at most 60 bytes, not cutting a character.
std::string shown(const std::string& value) {
  if (value.size() <= 60) return value;
  size_t n = 60;
  while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  return value.substr(0, n) + "...";
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> parts(1);
  for (char c : line) {
    if (c == '\t') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

struct Mismatch {
  long key;
  std::string line;  // the table's canonical line
  size_t slot;       // its line in the report's problems (filled in once the columns are known), or npos
};

class TableCheck {
 public:
  TableCheck(Connection* db, const ExportRequest& request, const TablePlan& plan, VerifyReport* report)
      : db_(db), request_(request), plan_(plan), report_(report) {}

  bool run(Source* source, const ExportHooks& hooks, std::string* error) {
    std::vector<std::string> names;
    if (!db_->columns(request_.schema, plan_.table, &names, error)) return false;
    if (names.empty()) return *error = plan_.qualified + " is not on the server", false;
    auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    by_recno_ = has(plan_.shape.recno);
    for (const Column& c : plan_.shape.columns)
      if (!(c.name == plan_.shape.recno && !by_recno_) && !has(c.name))
        return *error = plan_.qualified + " has no column " + c.name, false;
    std::string query = "COPY (SELECT " + key_sql() + " AS zephol_key, md5(" + row_sql() + ") FROM " + plan_.qualified +
                        " ORDER BY " + order_sql() + ") TO STDOUT";
    if (!db_->copy_out(query, error)) return false;
    long sequence = 0;
    bool have_row = false, done = false;
    long row_key = 0;
    std::string row_digest;
    auto pull = [&]() {
      std::string row;
      have_row = !done && db_->next_row(&row, &done, error);
      if (!have_row) return;
      size_t tab = row.find('\t');
      row_key = std::atol(row.c_str());
      row_digest = tab == std::string::npos ? std::string() : row.substr(tab + 1);
      if (!row_digest.empty() && row_digest.back() == '\n') row_digest.pop_back();
    };
    pull();
    bool walked = walk_records(
        source, plan_.shape, ValueForm::canonical,
        [&](long recno, const std::string& text) {
          long key = by_recno_ ? recno : ++sequence;
          std::string line = text.substr(0, text.size() - 1);
          if (!by_recno_) line = std::to_string(key) + line.substr(line.find('\t'));
          ++report_->rows;
          while (have_row && row_key < key) {
            problem("row " + std::to_string(row_key) + " of the server is not in the table");
            pull();
          }
          if (!have_row || row_key != key) {
            problem(what(key) + " is not on the server");
          } else {
            if (md5_hex(line) != row_digest) {
              size_t slot = report_->problems.size();
              problem(what(key) + " differs");
              if (detailed_.size() < kRowsDetailed && slot < report_->problems.size())
                detailed_.push_back(Mismatch{key, line, slot});
            }
            pull();
          }
          return true;
        },
        [&](long done_records, long total) { return !hooks.progress || hooks.progress(plan_.table, done_records, total); },
        error);
    while (walked && have_row) {
      problem("row " + std::to_string(row_key) + " of the server is not in the table");
      pull();
    }
    // Drains the COPY whether or not the walk got through.
    while (have_row) pull();
    if (!walked || !done) return false;
    for (const Mismatch& m : detailed_)
      if (!detail(m, error)) return false;
    return true;
  }

 private:
  std::string what(long key) const {
    return plan_.table + (by_recno_ ? " record " : " row ") + std::to_string(key);
  }
  void problem(const std::string& line) {
    ++report_->mismatches;
    if (report_->problems.size() < kProblemsShown) report_->problems.push_back(line);
  }
  std::string key_sql() const {
    return by_recno_ ? quote_identifier(plan_.shape.recno) + "::text" : "(row_number() OVER (ORDER BY ctid))::text";
  }
  std::string order_sql() const { return by_recno_ ? quote_identifier(plan_.shape.recno) : std::string("ctid"); }
  std::string row_sql() const {
    // An array, not concat_ws: a function takes at most 100 arguments, a table may have more fields.
    std::string sql;
    for (const Column& c : plan_.shape.columns)
      sql += (sql.empty() ? "" : ", ") + canonical_sql(c, key_sql(), c.name == plan_.shape.recno);
    return "array_to_string(ARRAY[" + sql + "], E'\\t')";
  }
  // Names the columns in which row `m` differs.
  bool detail(const Mismatch& m, std::string* error) {
    std::string sql = "SELECT ";
    for (const Column& c : plan_.shape.columns)
      sql += (sql.size() > 7 ? ", " : "") + canonical_sql(c, key_sql(), c.name == plan_.shape.recno);
    sql += " FROM " + plan_.qualified +
           (by_recno_ ? " WHERE " + quote_identifier(plan_.shape.recno) + " = $1::bigint"
                      : " ORDER BY ctid OFFSET $1::bigint - 1 LIMIT 1");
    std::vector<std::vector<std::string>> rows;
    if (!db_->query(sql, {std::to_string(m.key)}, &rows, error)) return false;
    std::vector<std::string> ours = split_tabs(m.line);
    std::string differing;
    for (size_t i = 0; !rows.empty() && i < ours.size() && i < rows[0].size(); ++i)
      if (ours[i] != rows[0][i])
        differing += (differing.empty() ? "" : "; ") + plan_.shape.columns[i].name + ": table " + shown(ours[i]) +
                     ", server " + shown(rows[0][i]);
    if (!differing.empty()) report_->problems[m.slot] += " (" + differing + ")";
    return true;
  }

  Connection* db_;
  const ExportRequest& request_;
  const TablePlan& plan_;
  VerifyReport* report_;
  bool by_recno_ = true;
  std::vector<Mismatch> detailed_;
};

}  // namespace

bool verify_tables(const ExportRequest& request, const ExportHooks& hooks, VerifyReport* report, std::string* error) {
  Connection db;
  if (!db.open(request.connection, error)) return false;
  // Doubles as "%.15g", dates as CCYY-MM-DD: the forms the canonical text uses.
  if (!db.run("SET extra_float_digits = 0", error) || !db.run("SET DateStyle = 'ISO, YMD'", error)) return false;
  for (size_t i = 0; i < request.tables.size(); ++i) {
    Source source;
    TablePlan plan;
    bool ok = prepare_table(request, i, &source, &plan, error);
    if (ok) {
      TableCheck check(&db, request, plan, report);
      ok = check.run(&source, hooks, error);
    }
    close_source(&source);
    if (!ok) return false;
  }
  return true;
}

}  // namespace zephol::pgexport
