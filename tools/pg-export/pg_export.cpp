// The load over libpq and the psql script.
#include "tools/pg-export/pg_export.h"

#include <libpq-fe.h>

#include <memory>
#include <string>

#include "tools/pg-export/pg_connection.h"
#include "tools/pg-export/pg_source.h"

namespace zephol::pgexport {

namespace {

// COPY data goes to the server in pieces of about this many bytes.
constexpr size_t kCopyChunk = 1 << 20;

void tell_untranslated(const TablePlan& plan, const ExportHooks& hooks) {
  for (const std::string& u : plan.untranslated)
    if (hooks.note) hooks.note("index not translated: " + u);
}

constexpr char kUniqueIndex[] = "CREATE UNIQUE ";
constexpr char kMadeWithoutUnique[] = "index made without UNIQUE (the table holds equal keys): ";

// A unique tag's CREATE UNIQUE INDEX as the same index without UNIQUE (the
// tag keeps only the first record of equal keys, the server cannot); empty
// for any other index.
std::string without_unique(const std::string& sql) {
  if (sql.rfind(kUniqueIndex, 0) != 0) return "";
  return "CREATE " + sql.substr(sizeof kUniqueIndex - 1);
}

// The statement without its ";\n".
std::string statement_of(const std::string& sql) { return sql.substr(0, sql.size() - 2); }

// Creates one index; a unique tag whose table holds equal keys is made
// without UNIQUE.
bool create_index(Connection* db, const std::string& sql, const ExportHooks& hooks, std::string* error) {
  const std::string plain = without_unique(sql);
  if (plain.empty()) return db->run(sql, error);
  if (!db->run("SAVEPOINT zephol_unique", error)) return false;
  if (db->run(sql, error)) return db->run("RELEASE SAVEPOINT zephol_unique", error);
  if (db->last_state() != "23505") return false;
  if (!db->run("ROLLBACK TO SAVEPOINT zephol_unique", error)) return false;
  if (hooks.note) hooks.note(kMadeWithoutUnique + statement_of(sql));
  return db->run(plain, error);
}

bool load_table(Connection* db, const ExportRequest& request, Source* source, const TablePlan& plan,
                const ExportHooks& hooks, bool* cancelled, std::string* error) {
  bool exists = false;
  if (!db->table_exists(request.schema, plan.table, &exists, error)) return false;
  if (request.mode == LoadMode::create && exists)
    return *error = plan.qualified + " exists on the server (--replace or --append)", false;
  if (request.mode == LoadMode::append && !exists)
    return *error = plan.qualified + " is not on the server to append to", false;
  if (request.mode == LoadMode::replace && exists && !db->run("DROP TABLE " + plan.qualified, error)) return false;
  if (request.mode != LoadMode::append && !db->run(plan.create, error)) return false;
  if (!db->copy_in(plan.copy, error)) return false;
  std::string chunk;
  bool sent = walk_records(
      source, plan.shape, ValueForm::copy,
      [&](long, const std::string& line) {
        chunk += line;
        if (chunk.size() < kCopyChunk) return true;
        bool ok = db->put_copy(chunk, error);
        chunk.clear();
        return ok;
      },
      [&](long done, long total) {
        *cancelled = hooks.progress && !hooks.progress(plan.table, done, total);
        return !*cancelled;
      },
      error);
  if (sent && !chunk.empty()) sent = db->put_copy(chunk, error);
  std::string end_error;
  if (!db->end_copy(sent ? nullptr : "export stopped", &end_error) && sent) return *error = end_error, false;
  if (!sent) return false;
  if (request.mode == LoadMode::append) return true;
  for (const std::string& sql : plan.indexes)
    if (!create_index(db, sql, hooks, error)) return false;
  return true;
}

// A script's index: a unique one whose table holds equal keys is made
// without UNIQUE, as the load does, with a notice saying so.
std::string script_index(const std::string& sql) {
  const std::string plain = without_unique(sql);
  if (plain.empty()) return sql;
  std::string tag = "$zephol$";
  while (sql.find(tag) != std::string::npos) tag.insert(1, "z");
  std::string literal;
  for (char c : kMadeWithoutUnique + statement_of(sql)) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return "DO " + tag + " BEGIN\n  " + sql + "EXCEPTION WHEN unique_violation THEN\n  RAISE NOTICE '%', '" + literal +
         "';\n  " + plain + "END " + tag + ";\n";
}

}  // namespace

int export_tables(const ExportRequest& request, const ExportHooks& hooks, std::string* error) {
  Connection db;
  if (!db.open(request.connection, request.password, error))
    return db.needs_password() ? kExportNeedsPassword : kExportFailed;
  if (!db.run("BEGIN", error)) return kExportFailed;
  if (!request.schema.empty() &&
      !db.run("CREATE SCHEMA IF NOT EXISTS " + qualified_name("", request.schema), error))
    return kExportFailed;
  bool cancelled = false;
  for (size_t i = 0; i < request.tables.size(); ++i) {
    Source source;
    TablePlan plan;
    bool ok = prepare_table(request, i, &source, &plan, error);
    if (ok) tell_untranslated(plan, hooks);
    ok = ok && load_table(&db, request, &source, plan, hooks, &cancelled, error);
    close_source(&source);
    if (!ok) {
      std::string ignored;
      db.run("ROLLBACK", &ignored);
      return cancelled ? kExportCancelled : kExportFailed;
    }
  }
  return db.run("COMMIT", error) ? kExportOk : kExportFailed;
}

bool write_script(const ExportRequest& request, const ExportHooks& hooks, bool data,
                  const std::function<bool(const std::string&)>& out, std::string* error) {
  std::string head = "-- Tables for PostgreSQL, from xBase files.\nSET client_encoding = 'UTF8';\nBEGIN;\n";
  if (!request.schema.empty()) head += "CREATE SCHEMA IF NOT EXISTS " + qualified_name("", request.schema) + ";\n";
  if (!out(head)) return false;
  for (size_t i = 0; i < request.tables.size(); ++i) {
    Source source;
    TablePlan plan;
    bool ok = prepare_table(request, i, &source, &plan, error);
    if (ok) tell_untranslated(plan, hooks);
    std::string text;
    if (ok && request.mode == LoadMode::replace) text += "DROP TABLE IF EXISTS " + plan.qualified + ";\n";
    if (ok && request.mode != LoadMode::append) text += plan.create;
    if (ok) text += plan.copy;
    ok = ok && out(text);
    if (ok && data) {
      std::string chunk;
      ok = walk_records(
          &source, plan.shape, ValueForm::copy,
          [&](long, const std::string& line) {
            chunk += line;
            if (chunk.size() < kCopyChunk) return true;
            bool written = out(chunk);
            chunk.clear();
            return written;
          },
          [&](long done, long total) { return !hooks.progress || hooks.progress(plan.table, done, total); }, error);
      ok = ok && out(chunk);
    }
    text = "\\.\n";
    if (request.mode != LoadMode::append)
      for (const std::string& sql : plan.indexes) text += script_index(sql);
    for (const std::string& u : plan.untranslated) text += "-- index not translated: " + u + "\n";
    ok = ok && out(text);
    close_source(&source);
    if (!ok) return false;
  }
  return out("COMMIT;\n");
}

}  // namespace zephol::pgexport
