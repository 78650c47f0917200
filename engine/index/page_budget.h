// The memory that index page stores may take, process-wide: the pages an
// NTX tag or a CDX file keeps while its table is held alone come out of one
// bound in bytes. At the bound a store writes its changed pages out and
// drops clean ones instead of growing, so the memory stays the same at any
// size of table. Internal to engine/index; the setting is dbIstore_bound
// (index.h).
#pragma once

namespace zephol::engine::budget {

// Takes `bytes` for a store: true when the bound has room for them (they
// are then counted until given back).
bool take(long bytes);
// Gives back bytes taken before.
void give(long bytes);

}  // namespace zephol::engine::budget
