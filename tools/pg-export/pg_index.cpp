// Key expressions and FOR conditions in PostgreSQL's words.
#include "tools/pg-export/pg_index.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace zephol::pgexport {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A walk over the words of an expression: names, numbers, dot-words such as
// .AND., and operators.
class Words {
 public:
  explicit Words(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      size_t start = i;
      if (std::isspace(c)) {
        ++i;
        continue;
      }
      if (std::isalpha(c) || c == '_') {
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      } else if (std::isdigit(c) || (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
      } else if (c == '.') {
        size_t end = text.find('.', i + 1);
        i = end == std::string::npos ? text.size() : end + 1;
      } else {
        static const char* const kPairs[] = {"->", "==", "<>", "!=", "<=", ">="};
        i += 1;
        for (const char* pair : kPairs)
          if (text.compare(start, 2, pair) == 0) i = start + 2;
      }
      words_.push_back(upper(text.substr(start, i - start)));
    }
  }
  const std::string& peek() const { return at_ < words_.size() ? words_[at_] : empty_; }
  std::string next() { return at_ < words_.size() ? words_[at_++] : empty_; }
  bool take(const char* word) {
    if (peek() != word) return false;
    ++at_;
    return true;
  }
  bool done() const { return at_ >= words_.size(); }

 private:
  std::vector<std::string> words_;
  size_t at_ = 0;
  std::string empty_;
};

bool is_name(const std::string& w) { return !w.empty() && (std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_'); }
bool is_number(const std::string& w) {
  return !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) || (w[0] == '.' && w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1]))));
}

struct Context {
  const engine::DBDDATA* data;
  const TableShape* shape;
  std::string why;
};

// The column of field `name` (an ALIAS-> before it naming this table or
// FIELD), or null.
const Column* column_of(Context* cx, Words* w, std::string name) {
  if (w->take("->")) {
    std::string alias = upper(cx->data->alias);
    if (name != alias && name != "FIELD") return nullptr;
    name = w->next();
  }
  for (const Column& c : cx->shape->columns)
    if (c.field >= 0 && upper(cx->data->fields[c.field].name) == name) return &c;
  return nullptr;
}

// One part of a key: an index column (a column or an expression on one).
struct KeyPart {
  std::string sql;
  bool character;  // the part's dBASE value is character (can be concatenated)
  bool text;       // a text column as it is (UPPER() applies to it)
};

bool key_term(Context* cx, Words* w, std::vector<KeyPart>* parts);

bool key_list(Context* cx, Words* w, std::vector<KeyPart>* parts) {
  size_t first = parts->size();
  if (!key_term(cx, w, parts)) return false;
  while (w->take("+")) {
    if (!key_term(cx, w, parts)) return false;
    for (size_t i = first; i < parts->size(); ++i)
      if (!(*parts)[i].character) return cx->why = "'+' on a value that is not character", false;
  }
  return true;
}

bool key_term(Context* cx, Words* w, std::vector<KeyPart>* parts) {
  std::string word = w->next();
  if (!is_name(word)) return cx->why = "'" + word + "' is neither a field nor UPPER() or DTOS()", false;
  if (w->take("(")) {
    std::vector<KeyPart> inner;
    if (word == "UPPER") {
      if (!key_list(cx, w, &inner)) return false;
      if (!w->take(")")) return cx->why = "UPPER() of more than a concatenation", false;
      for (KeyPart& p : inner) {
        if (!p.character) return cx->why = "UPPER() of a value that is not character", false;
        // Upper case changes only text; DTOS digits and parts already upper stay as they are.
        if (p.text) p.sql = "(upper(" + p.sql + "))";
        p.text = false;
        parts->push_back(p);
      }
      return true;
    }
    if (word == "DTOS") {
      std::string name = w->next();
      const Column* c = is_name(name) ? column_of(cx, w, name) : nullptr;
      if (!c || c->type != ColumnType::date || !w->take(")")) return cx->why = "DTOS() of something other than a date field", false;
      // DTOS orders as the date does; a blank date (NULL) sorts first.
      parts->push_back(KeyPart{quote_identifier(c->name), true, false});
      return true;
    }
    return cx->why = "the function " + word + "() has no translation", false;
  }
  const Column* c = column_of(cx, w, word);
  if (!c) return cx->why = "'" + word + "' is not a field of the table", false;
  switch (c->type) {
    case ColumnType::varchar: parts->push_back(KeyPart{quote_identifier(c->name), true, true}); return true;
    case ColumnType::integer:
    case ColumnType::bigint:
    case ColumnType::numeric:
    case ColumnType::float8:
    case ColumnType::date: parts->push_back(KeyPart{quote_identifier(c->name), false, false}); return true;
    default: return cx->why = "the field " + word + " cannot be a key", false;
  }
}

// ---- FOR conditions ----

enum class Kind { number, logical };

struct Term {
  std::string sql;
  Kind kind;
};

bool condition(Context* cx, Words* w, Term* out);

bool operand(Context* cx, Words* w, Term* out) {
  if (w->take("(")) return condition(cx, w, out) && (w->take(")") || (cx->why = "a missing ')'", false));
  if (w->take(".NOT.") || w->take("!")) {
    Term inner;
    if (!operand(cx, w, &inner)) return false;
    if (inner.kind != Kind::logical) return cx->why = ".NOT. of a value that is not logical", false;
    *out = Term{"(NOT " + inner.sql + ")", Kind::logical};
    return true;
  }
  if (w->take(".T.")) return *out = Term{"true", Kind::logical}, true;
  if (w->take(".F.")) return *out = Term{"false", Kind::logical}, true;
  std::string word = w->next();
  if (is_number(word)) {
    if (word.find('.') != word.rfind('.')) return cx->why = "'" + word + "' is not a number", false;
    return *out = Term{word, Kind::number}, true;
  }
  if (word == "-" && is_number(w->peek())) return *out = Term{"(-" + w->next() + ")", Kind::number}, true;
  if (word == "DELETED" && w->take("(") && w->take(")")) {
    const TableShape& s = *cx->shape;
    *out = Term{s.deleted ? quote_identifier(s.deleted_name) : "false", Kind::logical};
    return true;
  }
  const Column* c = is_name(word) ? column_of(cx, w, word) : nullptr;
  if (!c) return cx->why = "'" + word + "' has no translation in a condition", false;
  switch (c->type) {
    case ColumnType::integer:
    case ColumnType::bigint:
    case ColumnType::numeric:
    case ColumnType::float8: *out = Term{quote_identifier(c->name), Kind::number}; return true;
    case ColumnType::boolean: *out = Term{quote_identifier(c->name), Kind::logical}; return true;
    default: return cx->why = "the field " + word + " is compared as text or date, which has no translation", false;
  }
}

bool comparison(Context* cx, Words* w, Term* out) {
  Term left;
  if (!operand(cx, w, &left)) return false;
  static const char* const kOps[][2] = {{"==", "="}, {"=", "="}, {"<>", "<>"}, {"#", "<>"}, {"!=", "<>"},
                                        {"<=", "<="}, {">=", ">="}, {"<", "<"}, {">", ">"}};
  for (const auto& op : kOps) {
    if (!w->take(op[0])) continue;
    Term right;
    if (!operand(cx, w, &right)) return false;
    if (left.kind != right.kind) return cx->why = "a comparison of a number with a logical value", false;
    *out = Term{"(" + left.sql + " " + op[1] + " " + right.sql + ")", Kind::logical};
    return true;
  }
  *out = left;
  return true;
}

bool condition(Context* cx, Words* w, Term* out) {
  if (!comparison(cx, w, out)) return false;
  for (;;) {
    const char* sql = w->take(".AND.") ? " AND " : w->take(".OR.") ? " OR " : nullptr;
    if (!sql) return true;
    Term right;
    if (!comparison(cx, w, &right)) return false;
    if (out->kind != Kind::logical || right.kind != Kind::logical) return cx->why = ".AND./.OR. of a value that is not logical", false;
    // dBASE binds .AND. tighter than .OR.; the parentheses keep the order the words were read in.
    *out = Term{"(" + out->sql + sql + right.sql + ")", Kind::logical};
  }
}

}  // namespace

bool translate_tag(const TagSource& tag, const engine::DBDDATA* data, const TableShape& shape,
                   const std::string& qualified, const std::string& index_name, std::string* sql, std::string* why) {
  Context cx{data, &shape, {}};
  Words key(tag.key);
  std::vector<KeyPart> parts;
  if (!key_list(&cx, &key, &parts) || !key.done()) {
    *why = cx.why.empty() ? "more after the key than a concatenation" : cx.why;
    return false;
  }
  std::string where;
  if (!tag.condition.empty()) {
    Words cond(tag.condition);
    Term term;
    if (!condition(&cx, &cond, &term) || !cond.done() || term.kind != Kind::logical) {
      *why = "FOR " + tag.condition + ": " + (cx.why.empty() ? "not a logical condition" : cx.why);
      return false;
    }
    where = " WHERE " + term.sql;
  }
  *sql = std::string("CREATE ") + (tag.unique ? "UNIQUE " : "") + "INDEX " + quote_identifier(index_name) + " ON " +
         qualified + " (";
  for (size_t i = 0; i < parts.size(); ++i)
    *sql += (i ? ", " : "") + parts[i].sql + (tag.descending ? " DESC" : "");
  *sql += ")" + where + ";\n";
  return true;
}

}  // namespace zephol::pgexport
