// Key and filter expressions checked against the current table before an
// index is made from them: the typed text is put in the table's code page
// (a literal is compared with the table's bytes), the engine compiles (and
// once evaluates) it without showing anything, and a fault comes back in
// the engine's words, to be shown under the field as the user types or in
// the engine's error box when the user asks for the index.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "engine/core/context.h"

namespace zephol::engine {
struct DBDDATA;
}

namespace zephol::app {

class TableCodepage;

enum class ExpressionRole { key, filter };

struct ExpressionProblem {
  int code = 0;         // the engine's error code; 0 when the text is sound
  QString message;      // the text of that code
  QStringList context;  // the context lines the engine gives with it
  int key_length = 0;   // a sound key: the length of its key on this table
  QString refused;      // why the table's code page cannot hold the text (nothing was compiled)
  bool ok() const { return code == 0 && refused.isEmpty(); }
  // "Error -490: Unrecognized Value" and the context lines, one a line (or
  // the refusal).
  QString Text() const;
};

// Checks `text`, put in `codepage` (the table's), against `table` for an
// index of `format` (NTX: Clipper, CDX: FoxPro), which decides the syntax,
// the key form and the longest key. A key must compile, name no memo field
// and give a key of a length the index format holds; a filter must compile
// and be logical. Empty text is sound (whether it may be empty is the
// caller's rule). Nothing is shown and the table's error state is left clear.
ExpressionProblem CheckExpression(engine::DBDDATA* table, engine::Config format, const TableCodepage& codepage,
                                  const QString& text, ExpressionRole role);

// Shows a problem found by the engine in its error box, the table's text
// in it in `codepage`, then clears the error state.
void ReportExpressionProblem(engine::DBDDATA* table, const TableCodepage& codepage, const ExpressionProblem& problem);

}  // namespace zephol::app
