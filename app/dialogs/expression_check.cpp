#include "app/dialogs/expression_check.h"

#include <cstring>

#include "app/platform/codepage.h"
#include "app/platform/engine_hooks.h"
#include "engine/core/hooks.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"
#include "engine/expr/functions.h"

namespace zephol::app {
namespace {

// The box the engine would have shown, kept while a check runs.
struct CapturedBox {
  QByteArray text, caption;
  unsigned style = 0;
};
CapturedBox g_captured;

int CaptureBox(const char* text, const char* caption, unsigned style) {
  g_captured = {text ? QByteArray(text) : QByteArray(), caption ? QByteArray(caption) : QByteArray(), style};
  return engine::IDOK;
}

// The engine's own words are ASCII; the names and expressions it quotes
// are the table's bytes, kept as they are to be read in its code page.
void KeepBytes(char*) {}

// The memo field a compiled expression reads, or null. The code is a run
// of 16-bit rows, field rows followed by the field's address, constant rows
// by their value.
const engine::DBFFIELD* MemoFieldOf(const engine::DBEEXPR* expr) {
  const uint8_t* at = expr->code;
  const uint8_t* end = expr->code + expr->code_length;
  while (at + 2 <= end) {
    int16_t row;
    std::memcpy(&row, at, 2);
    at += 2;
    if (row < 0) break;
    if (row <= engine::kRowNumTextField) {
      engine::DBFFIELD* field;
      if (at + sizeof field > end) break;
      std::memcpy(&field, at, sizeof field);
      at += sizeof field;
      if (field && field->type == 'M') return field;
    } else if (row == engine::kRowString) {
      uint32_t length;
      if (at + 4 > end) break;
      std::memcpy(&length, at, 4);
      at += 4 + length;
    } else if (row == engine::kRowNumber) {
      at += 8;
    }
  }
  return nullptr;
}

// The longest key of an index format.
int LongestKey(engine::Config format) { return format == engine::Config::foxpro ? 240 : 338; }

// Runs one compile and evaluation with the engine's boxes captured.
class QuietCheck {
 public:
  QuietCheck(engine::DBDDATA* table, const TableCodepage& codepage) : table_(table), codepage_(codepage) {
    g_captured = {};
    engine::EngineHooks quiet{};
    quiet.message_box = CaptureBox;
    quiet.oem_to_ansi = KeepBytes;
    previous_ = engine::dbHooks_install(quiet);
  }
  ~QuietCheck() {
    engine::dbHooks_install(previous_);
    engine::dbUset_error(table_->code, 0);
  }
  QuietCheck(const QuietCheck&) = delete;
  QuietCheck& operator=(const QuietCheck&) = delete;

  // The problem the engine reported (its error code and box).
  ExpressionProblem Reported() const {
    ExpressionProblem problem;
    problem.code = table_->code->error_code < 0 ? static_cast<int>(table_->code->error_code) : static_cast<int>(engine::e_info);
    problem.message = QString::fromLatin1(engine::dbUerror_text(problem.code));
    for (const QByteArray& line : g_captured.text.split('\n')) {
      const QString text = codepage_.Text(line).trimmed();
      if (text.isEmpty() || text == problem.message || text.startsWith(QStringLiteral("Error #"))) continue;
      problem.context << text;
    }
    return problem;
  }
  const CapturedBox& box() const { return g_captured; }

 private:
  engine::DBDDATA* table_;
  const TableCodepage& codepage_;
  engine::EngineHooks previous_;
};

ExpressionProblem Problem(int code, const QStringList& context) {
  ExpressionProblem problem;
  problem.code = code;
  problem.message = QString::fromLatin1(engine::dbUerror_text(code));
  problem.context = context;
  return problem;
}

// The check of the text in the table's bytes.
ExpressionProblem CheckBytes(engine::DBDDATA* table, engine::Config format, const TableCodepage& codepage,
                             const QByteArray& text, ExpressionRole role) {
  if (!table || text.trimmed().isEmpty()) return {};
  // What an index file keeps of an expression.
  constexpr int kLongestText = 220;
  if (text.size() > kLongestText)
    return Problem(engine::e_parm, {QStringLiteral("Expression longer than %1 characters").arg(kLongestText)});
  QuietCheck quiet(table, codepage);
  engine::dbUset_error(table->code, 0);
  engine::DBEEXPR* expr = engine::dbEparse_as(table, text.constData(), format);
  if (!expr) return quiet.Reported();
  ExpressionProblem problem;
  if (role == ExpressionRole::key) {
    if (const engine::DBFFIELD* memo = MemoFieldOf(expr)) {
      problem = Problem(engine::e_field_type, {QStringLiteral("A memo field cannot be part of a key"),
                                               codepage.Text(QByteArray(memo->name))});
    } else {
      char* result = nullptr;
      const int length = engine::dbEkey(expr, &result);
      if (length < 0) problem = quiet.Reported();
      else if (length < 1 || length > LongestKey(format))
        problem = Problem(engine::e_info, {QStringLiteral("Key length must be 1 to %1").arg(LongestKey(format))});
      else problem.key_length = length;
    }
  } else {
    char* result = nullptr;
    if (engine::dbEvary(expr, &result) < 0) problem = quiet.Reported();
    else if (expr->type != engine::kTypeLogical)
      problem = Problem(engine::e_index, {QStringLiteral("Filter should be Logical")});
  }
  engine::dbEfree(expr);
  return problem;
}

}  // namespace

QString ExpressionProblem::Text() const {
  if (!refused.isEmpty()) return refused;
  if (ok()) return QString();
  QString text = QStringLiteral("Error %1: %2").arg(code).arg(message);
  for (const QString& line : context) text += QLatin1Char('\n') + line;
  return text;
}

ExpressionProblem CheckExpression(engine::DBDDATA* table, engine::Config format, const TableCodepage& codepage,
                                  const QString& typed, ExpressionRole role) {
  ExpressionProblem refusal;
  const QByteArray text = codepage.Bytes(typed, &refusal.refused);
  return refusal.refused.isEmpty() ? CheckBytes(table, format, codepage, text, role) : refusal;
}

void ReportExpressionProblem(engine::DBDDATA* table, const TableCodepage& codepage, const ExpressionProblem& problem) {
  if (!table || problem.ok() || !problem.refused.isEmpty()) return;
  QByteArray lines[3];
  for (int i = 0; i < 3 && i < problem.context.size(); ++i) {
    // The lines came from the table's bytes; a broken character in them reads as U+FFFD.
    QString unused;
    lines[i] = codepage.Bytes(QString(problem.context[i]).replace(QChar(0xFFFD), QLatin1Char('?')), &unused);
  }
  const char* a = lines[0].isEmpty() ? nullptr : lines[0].constData();
  const char* b = a && !lines[1].isEmpty() ? lines[1].constData() : nullptr;
  const char* c = b && !lines[2].isEmpty() ? lines[2].constData() : nullptr;
  CapturedBox box;
  {
    QuietCheck quiet(table, codepage);
    engine::dbUerror(table->code, problem.code, a, b, c, nullptr);
    box = quiet.box();
  }
  ShowEngineMessage(codepage.Text(box.text), box.caption.constData(), box.style);
}

}  // namespace zephol::app
