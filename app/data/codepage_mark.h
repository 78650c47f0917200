// Writing a table's code page into its header, when the user asks for it:
// byte 29, the language driver, which every reader of the table then goes by.
#pragma once

#include <QString>

namespace zephol::app {

struct CWorkArea;

// Marks the table of `area` as holding text of `codepage`. Empty when
// written, else why not (a table that may only be read, a code page no
// driver byte names, a failed write); nothing else of the file changes.
QString WriteCodepageMark(const CWorkArea& area, int codepage);

}  // namespace zephol::app
