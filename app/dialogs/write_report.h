// Telling the user why a record was not written.
#pragma once

#include "app/data/index_health.h"
#include "app/data/record_writer.h"
#include "app/platform/prompts.h"

namespace zephol::app {

// Shows the refusal of a write (nothing for a write that worked); true when
// the write worked.
inline bool ReportWrite(QWidget* owner, const WriteResult& result) {
  if (result.ok()) return true;
  UserPrompts().MessageBox(owner, result.message, QString(), MB_OK | MB_ICONEXCLAMATION);
  // A write that met a damaged index offers to rebuild it.
  OfferAfterNotedFailure();
  return false;
}

}  // namespace zephol::app
