// Comparing the server's rows with the tables: a digest of each row's
// canonical text (its values as the server prints them, tab-separated,
// escaped as COPY text, NULL as \N), computed by the server in SQL and here
// from the records.
#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <utility>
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

// Text and bytes (\x...) are escaped as COPY text is.
bool is_text(ColumnType type) {
  return type == ColumnType::varchar || type == ColumnType::text || type == ColumnType::bytea;
}

// The SQL of one column's canonical text.
std::string canonical_sql(const Column& c) {
  std::string v = quote_identifier(c.name) + "::" + (is_text(c.type) ? "text" : type_sql(c) + "::text");
  if (is_text(c.type))
    v = "replace(replace(replace(replace(" + v + ", E'\\\\', E'\\\\\\\\'), E'\\t', E'\\\\t'), E'\\n', E'\\\\n'), "
        "E'\\r', E'\\\\r')";
  return "coalesce(" + v + ", E'\\\\N')";
}

// A value as a report shows it beside the other: from a little before the
// first byte where the two differ, at most 60 bytes, not cutting a character.
std::string shown(const std::string& value, const std::string& other) {
  size_t first = 0;
  while (first < value.size() && first < other.size() && value[first] == other[first]) ++first;
  size_t start = first > 20 ? first - 20 : 0;
  while (start > 0 && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80) --start;
  std::string out = (start ? "..." : "") + value.substr(start);
  if (out.size() <= 60) return out;
  size_t n = 60;
  while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
  return out.substr(0, n) + "...";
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
    const bool by_recno = has(plan_.shape.recno);
    for (const Column& c : plan_.shape.columns)
      if ((by_recno || c.name != plan_.shape.recno) && !has(c.name))
        return *error = plan_.qualified + " has no column " + c.name, false;
    progress_ = [&](long done, long total) { return !hooks.progress || hooks.progress(plan_.table, done, total); };
    return by_recno ? by_record(source, error) : by_content(source, error);
  }

 private:
  // Rows paired with records by recno, both in recno order.
  bool by_record(Source* source, std::string* error) {
    const std::string recno = quote_identifier(plan_.shape.recno);
    std::string query = "COPY (SELECT " + recno + "::text AS zephol_key, md5(" + row_sql(true) + ") FROM " +
                        plan_.qualified + " ORDER BY " + recno + ") TO STDOUT";
    if (!db_->copy_out(query, error)) return false;
    bool have_row = false, done = false;
    long row_key = 0;
    std::string row_digest;
    auto pull = [&]() {
      std::string row;
      have_row = !done && db_->next_row(&row, &done, error);
      if (!have_row) return;
      size_t tab = row.find('\t');
      row_key = std::atol(row.c_str());
      row_digest = tab == std::string::npos ? std::string() : row.substr(tab + 1, 32);
    };
    auto extra = [&]() {
      problem(plan_.table + " row with recno " + std::to_string(row_key) + " is not in the table");
      pull();
    };
    pull();
    bool walked = walk_records(
        source, plan_.shape, ValueForm::canonical,
        [&](long key, const std::string& text) {
          std::string line = text.substr(0, text.size() - 1);
          ++report_->rows;
          while (have_row && row_key < key) extra();
          if (!have_row || row_key != key) {
            problem(what(key) + " is not on the server");
            return true;
          }
          if (md5_hex(line) != row_digest) {
            size_t slot = report_->problems.size();
            problem(what(key) + " differs");
            if (detailed_.size() < kRowsDetailed && slot < report_->problems.size())
              detailed_.push_back(Mismatch{key, line, slot});
          }
          pull();
          return true;
        },
        progress_, error);
    while (walked && have_row) extra();
    // Drains the COPY whether or not the walk got through.
    while (have_row) pull();
    if (!walked || !done) return false;
    for (const Mismatch& m : detailed_)
      if (!detail(m, error)) return false;
    return true;
  }

  // A copy without record numbers (another loader's) in whatever order it
  // was stored: the digests of its rows and of the records compared as
  // sets, each row matched by an equal record.
  bool by_content(Source* source, std::string* error) {
    std::vector<std::pair<std::string, long>> ours;
    bool walked = walk_records(
        source, plan_.shape, ValueForm::canonical,
        [&](long recno, const std::string& text) {
          size_t tab = text.find('\t');
          ours.emplace_back(md5_hex(text.substr(tab + 1, text.size() - tab - 2)), recno);
          return true;
        },
        progress_, error);
    if (!walked) return false;
    std::sort(ours.begin(), ours.end());
    std::string query = "COPY (SELECT d FROM (SELECT md5(" + row_sql(false) + ") AS d FROM " + plan_.qualified +
                        ") rows ORDER BY d COLLATE \"C\") TO STDOUT";
    if (!db_->copy_out(query, error)) return false;
    size_t at = 0;
    long extra = 0;
    bool done = false;
    for (std::string row; db_->next_row(&row, &done, error);) {
      std::string digest = row.substr(0, 32);
      while (at < ours.size() && ours[at].first < digest) problem(what(ours[at++].second) + " has no equal row on the server");
      if (at < ours.size() && ours[at].first == digest) ++at;
      else ++extra;
    }
    if (!done) return false;
    while (at < ours.size()) problem(what(ours[at++].second) + " has no equal row on the server");
    report_->rows = static_cast<long>(ours.size());
    if (extra) {
      report_->mismatches += extra;
      report_->problems.push_back(plan_.table + ": " + std::to_string(extra) + " rows of the server equal no record");
    }
    return true;
  }

  std::string what(long recno) const { return plan_.table + " record " + std::to_string(recno); }
  void problem(const std::string& line) {
    ++report_->mismatches;
    if (report_->problems.size() < kProblemsShown) report_->problems.push_back(line);
    else report_->left_off = true;
  }
  // The canonical text of a row in SQL (with its recno or without).
  std::string row_sql(bool with_recno) const {
    // An array, not concat_ws: a function takes at most 100 arguments, a table may have more fields.
    std::string sql;
    for (const std::string& c : column_sqls(with_recno)) sql += (sql.empty() ? "" : ", ") + c;
    return "array_to_string(ARRAY[" + sql + "], E'\\t')";
  }
  std::vector<std::string> column_sqls(bool with_recno) const {
    std::vector<std::string> sqls;
    for (const Column& c : plan_.shape.columns) {
      if (c.name == plan_.shape.recno) {
        if (with_recno) sqls.push_back(quote_identifier(c.name) + "::text");
      } else {
        sqls.push_back(canonical_sql(c));
      }
    }
    return sqls;
  }
  // Names the columns in which row `m` differs.
  bool detail(const Mismatch& m, std::string* error) {
    std::string sql;
    for (const std::string& c : column_sqls(true)) sql += (sql.empty() ? "SELECT " : ", ") + c;
    sql += " FROM " + plan_.qualified + " WHERE " + quote_identifier(plan_.shape.recno) + " = $1::bigint";
    std::vector<std::vector<std::string>> rows;
    if (!db_->query(sql, {std::to_string(m.key)}, &rows, error)) return false;
    std::vector<std::string> ours = split_tabs(m.line);
    std::string differing;
    for (size_t i = 0; !rows.empty() && i < ours.size() && i < rows[0].size(); ++i)
      if (ours[i] != rows[0][i])
        differing += (differing.empty() ? "" : "; ") + plan_.shape.columns[i].name + ": table " +
                     shown(ours[i], rows[0][i]) + ", server " + shown(rows[0][i], ours[i]);
    if (!differing.empty()) report_->problems[m.slot] += " (" + differing + ")";
    return true;
  }

  Connection* db_;
  const ExportRequest& request_;
  const TablePlan& plan_;
  VerifyReport* report_;
  std::function<bool(long, long)> progress_;
  std::vector<Mismatch> detailed_;
};

}  // namespace

bool verify_tables(const ExportRequest& request, const ExportHooks& hooks, VerifyReport* report, std::string* error) {
  Connection db;
  if (!db.open(request.connection, request.password, error)) return false;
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
