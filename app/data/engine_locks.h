// Locks tried once instead of waited for, while a write or a seek runs: a
// lock another process holds comes back as "in use", which the user can try
// again, instead of a wait without end.
#pragma once

#include "app/data/work_area.h"

namespace zephol::app {

class NoLockWait {
 public:
  explicit NoLockWait(CWorkAreaList& list) : list_(list), saved_(list.code().lock_wait) { list_.code().lock_wait = 0; }
  ~NoLockWait() { list_.code().lock_wait = saved_; }
  NoLockWait(const NoLockWait&) = delete;
  NoLockWait& operator=(const NoLockWait&) = delete;

 private:
  CWorkAreaList& list_;
  int16_t saved_;
};

}  // namespace zephol::app
