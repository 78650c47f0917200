// The engine's two configurations as namespaces over one implementation.
// zephol::clipper works with NTX indexes and DBT memos, zephol::foxpro with
// CDX compound indexes and FPT memos; a context initialised through one of
// them carries its configuration, and every shared routine asks it.
#pragma once

#include "engine/core/context.h"
#include "engine/core/field.h"
#include "engine/core/file.h"
#include "engine/core/memo.h"
#include "engine/core/support.h"
#include "engine/core/table.h"

namespace zephol::clipper {
using namespace zephol::engine;
inline constexpr Config kConfig = Config::clipper;
inline void dbDinit(DBCCODE* code) { dbDinit_config(code, kConfig); }
}  // namespace zephol::clipper

namespace zephol::foxpro {
using namespace zephol::engine;
inline constexpr Config kConfig = Config::foxpro;
inline void dbDinit(DBCCODE* code) { dbDinit_config(code, kConfig); }
}  // namespace zephol::foxpro
