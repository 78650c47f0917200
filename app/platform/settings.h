// What the program remembers across runs (QSettings): window sizes and
// places, and the directory of the last file chosen.
//
// The settings live under the organisation and application names set at
// start; tests point them at a temporary place.
#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace zephol::app {

// Stores a top-level window's size, place and maximised state under `key`.
void SaveWindowGeometry(const QWidget* window, const QString& key);
// Puts the window back as stored under `key`; false when nothing is stored
// (or the stored place lies off every screen).
bool RestoreWindowGeometry(QWidget* window, const QString& key);

// The column widths (in characters) a grid of the table at `path` had when
// it last closed; empty when none are stored.
std::vector<int> StoredColumnWidths(const QString& path);
void StoreColumnWidths(const QString& path, const std::vector<int>& widths);

// The directory of the file chosen last, empty before the first choice.
QString LastDirectory();
void SetLastDirectory(const QString& directory);

}  // namespace zephol::app
