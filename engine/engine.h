// The engine's two configurations as namespaces over one implementation.
// zephol::clipper makes NTX indexes and DBT memos, zephol::foxpro CDX
// compound indexes and FPT memos; a context initialised through either
// opens any table and index in the form its files have.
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
