// The common file dialog as the program uses it: one filter per kind of
// file, the chosen file's full path and its name without directory.
//
// Every later open uses the full path, never the bare name, so nothing
// depends on the current directory; the dialog only starts in the
// directory of the file chosen last (at first the current directory), or
// in the directory the caller names (an index starts beside its table).
#pragma once

#include <QString>

#include "app/platform/prompts.h"

class QWidget;

namespace zephol::app {

struct ChosenFile {
  QString path;   // full path
  QString title;  // the name without directory, e.g. CUST.DBF
};

// Kind "D" tables, "N" NTX indexes, anything else CDX indexes.
FileFilter FilterForKind(char kind);

// Runs the open (`open` true) or save dialog, in `start_directory` when it
// is one. False when the user cancelled.
bool ChooseFile(bool open, ChosenFile* chosen, QWidget* owner, char kind, const QString& start_directory = {});

}  // namespace zephol::app
