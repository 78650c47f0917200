// The intrusive ring list. In a debug build every change is followed by a
// full check of the ring (a walk of the list, too costly on the paths every
// key change takes); dbLcheck itself checks in every build.
#include "engine/core/context.h"
#include "engine/core/support.h"

namespace zephol::engine {

namespace {
// Lists carry no context; their damage reports use the Clipper box.
constexpr Config kListConfig = Config::clipper;

bool on_list(const DBLLIST* list, const DBLLINK* link) {
  const DBLLINK* p = dbLfirst(list);
  for (int i = 0; p && i < list->count; ++i, p = p->next)
    if (p == link) return true;
  return false;
}

void checked_in_debug([[maybe_unused]] const DBLLIST* list) {
#ifndef NDEBUG
  dbLcheck(list);
#endif
}
}  // namespace

void dbLadd_after(DBLLIST* list, DBLLINK* anchor, DBLLINK* link) {
  if (!link) dbUsevere(kListConfig, e_parm, "dbLadd_after()", nullptr);
  if (!list->last) {
    link->next = link;
    link->prev = link;
    list->last = link;
  } else {
    if (!anchor) dbUsevere(kListConfig, e_parm, "dbLadd_after()", nullptr);
    link->next = anchor->next;
    link->prev = anchor;
    anchor->next->prev = link;
    anchor->next = link;
    if (anchor == list->last) list->last = link;
  }
  ++list->count;
  checked_in_debug(list);
}

void dbLadd(DBLLIST* list, DBLLINK* link) { dbLadd_after(list, list->last, link); }

void dbLremove(DBLLIST* list, DBLLINK* link) {
  if (!link) return;
  if (!on_list(list, link)) dbUsevere(kListConfig, e_info, "dbLremove()", "Link not on list", nullptr);
  bool only = list->count == 1;
  if (list->selected == link) list->selected = only ? nullptr : link->prev;
  if (list->last == link) list->last = only ? nullptr : link->prev;
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->next = nullptr;
  link->prev = nullptr;
  --list->count;
  checked_in_debug(list);
}

DBLLINK* dbLpop(DBLLIST* list) {
  DBLLINK* link = list->last;
  dbLremove(list, link);
  return link;
}

void dbLcheck(const DBLLIST* list) {
  if (!list->last) {
    if (list->count != 0) dbUsevere(kListConfig, e_info, "dbLcheck() 1", "Corrupted Linked List", nullptr);
    return;
  }
  // Walk `count` steps: the ring must close exactly at the last one.
  const DBLLINK* p = list->last;
  bool closed_early = false;
  for (int i = 1; i <= list->count && !closed_early; ++i) {
    if (!p->next || !p->prev || p->next->prev != p || p->prev->next != p)
      dbUsevere(kListConfig, e_info, "dbLcheck() 2", "Corrupted Linked List", nullptr);
    p = p->next;
    closed_early = p == list->last && i != list->count;
  }
  if (list->count <= 0 || closed_early || p != list->last)
    dbUsevere(kListConfig, e_info, "dbLcheck", "Wrong number of links in linked list", nullptr);
}

}  // namespace zephol::engine
