// The base of the application tests that work on fixture tables: scripted
// prompts, a fresh fixture directory, the work-area list, and opening a
// table and its indexes as the user does.
#pragma once

#include <gtest/gtest.h>

#include <QFile>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/data/field_info.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "engine/core/dbf_create.h"
#include "harness/app_harness.h"

namespace zephol::apptest {

// The header of a new empty table of `dialect` as the engine makes it.
inline QByteArray NewTableHeader(engine::DbfDialect dialect, const std::vector<engine::DBDNEWFIELD>& fields) {
  std::vector<uint8_t> header;
  int memo_kind = 0;
  std::string message;
  EXPECT_TRUE(engine::dbDnew_header(dialect, fields, &header, &memo_kind, &message)) << message;
  return QByteArray(reinterpret_cast<const char*>(header.data()), static_cast<qsizetype>(header.size()));
}

// Writes `bytes` as the table `path` and opens it as the current table of
// `list` through the file dialog.
inline void WriteAndOpen(ScriptedPrompts& prompts, app::CWorkAreaList& list, const QString& path,
                         const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  prompts.QueueFile(path);
  app::CFieldList fields;
  app::OpenDatabase(nullptr, true, list, fields);
  EXPECT_EQ(list.path, path);
}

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

  // Writes `bytes` as <fixtures>/`name` and opens it as the current table.
  QString OpenWritten(const QString& name, const QByteArray& bytes) {
    const QString path = fixtures_.dir() + QLatin1Char('/') + name;
    WriteAndOpen(prompts_, list_, path, bytes);
    return path;
  }

  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  app::CWorkAreaList list_;
};

}  // namespace zephol::apptest
