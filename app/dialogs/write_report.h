// Telling the user why a record was not written.
#pragma once

#include <functional>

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

// Runs `write` trying the record's lock once; while another process holds
// the record, asks whether to wait for it and, on Yes, runs it again
// waiting. Reports the refusal as ReportWrite does; true when written.
inline bool WriteOrWait(QWidget* owner, const std::function<WriteResult(bool wait)>& write) {
  WriteResult result = write(false);
  if (result.status == WriteStatus::record_in_use) {
    const int answer = UserPrompts().MessageBox(owner, result.message + QStringLiteral(".\n\nWait for it?"),
                                                QStringLiteral("Record In Use"), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) return false;
    result = write(true);
  }
  return ReportWrite(owner, result);
}

}  // namespace zephol::app
