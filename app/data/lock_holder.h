// Who holds a byte-range lock of a file we share: the process and its
// program, for the message that says why a record cannot be had.
#pragma once

#include <QString>

namespace zephol::app {

// "process 1234 (name)" for the process that holds a lock conflicting with
// an exclusive one on byte `pos` of the file open as `fd`; "another
// program" when the system does not tell; empty when nobody holds it.
QString LockHolderText(int fd, long pos);

}  // namespace zephol::app
