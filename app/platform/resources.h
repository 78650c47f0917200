// The pictures compiled into the program (toolbar faces, sign-on picture,
// icon). Called before any of them is loaded.
#pragma once

namespace zephol::app {

void InitResources();

}  // namespace zephol::app
