// Locks tried once instead of waited for, while a write or a seek runs: a
// lock another process holds comes back as "in use", which the user can try
// again, instead of a wait without end.
#pragma once

#include "app/data/work_area.h"

namespace zephol::app {

class NoLockWait {
 public:
  explicit NoLockWait(CWorkAreaList& list) : list_(list) {
    for (engine::Config c : {engine::Config::clipper, engine::Config::foxpro}) {
      saved_[static_cast<int>(c)] = list_.side(c).code.lock_wait;
      list_.side(c).code.lock_wait = 0;
    }
  }
  ~NoLockWait() {
    for (engine::Config c : {engine::Config::clipper, engine::Config::foxpro})
      list_.side(c).code.lock_wait = saved_[static_cast<int>(c)];
  }
  NoLockWait(const NoLockWait&) = delete;
  NoLockWait& operator=(const NoLockWait&) = delete;

 private:
  CWorkAreaList& list_;
  int16_t saved_[2] = {1, 1};
};

}  // namespace zephol::app
