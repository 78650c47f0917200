// The base of the application tests that work on fixture tables: scripted
// prompts, a fresh fixture directory, the work-area list, and opening a
// table and its indexes as the user does.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "app/data/field_info.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "harness/app_harness.h"

namespace zephol::apptest {

class TableTest : public ::testing::Test {
 protected:
  // Opens a fixture table (copied with its companions) as the current one.
  QString Open(const std::string& table, std::initializer_list<const char*> companions = {}) {
    return OpenFixtureTable(prompts_, fixtures_, list_, table, companions);
  }
  // Opens a fixture index for the current table, as the index dialog does.
  bool OpenIndex(const std::string& name, bool clipper) {
    const QString path = fixtures_.Copy(name);
    prompts_.QueueFile(path);
    const app::ChosenIndex chosen = app::ChooseIndexFile(nullptr, list_, clipper);
    if (chosen.title.isEmpty()) return false;
    return list_.OpenIndexFile(chosen.path, chosen.handle, clipper);
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  app::CWorkAreaList list_;
};

}  // namespace zephol::apptest
