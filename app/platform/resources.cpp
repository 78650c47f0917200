#include "app/platform/resources.h"

#include <QtGlobal>

// The resource initialiser is a global function; it must be named outside
// any namespace.
static void InitZepholResources() { Q_INIT_RESOURCE(zephol); }

namespace zephol::app {

void InitResources() {
  static const bool done = (InitZepholResources(), true);
  (void)done;
}

}  // namespace zephol::app
