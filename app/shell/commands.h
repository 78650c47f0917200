// The command ids of the main menu, the toolbar and the accelerators.
#pragma once

#include <Qt>

#include <array>

namespace zephol::app {

enum CommandId : int {
  ID_FILE_OPEN = 10,
  ID_FILE_NEW = 11,
  ID_FILE_SELECT = 13,
  ID_FILE_CLOSE = 14,
  ID_FILE_INDEX = 15,
  ID_FILE_EXIT = 16,
  ID_OPTIONS_MODIFY = 20,
  ID_OPTIONS_BROWSE = 21,
  ID_OPTIONS_APPEND = 22,
  ID_OPTIONS_EDIT = 23,
  ID_OPTIONS_QUERY = 24,
  ID_HELP_ABOUT = 25,
  ID_OPTIONS_ZAP = 26,
  ID_OPTIONS_PACK = 27,
  ID_KEY_END = 35,
  ID_KEY_HOME = 36,
  ID_KEY_UP = 38,
  ID_KEY_DOWN = 40,
  ID_HELP_INDEX = 57666,
};

// The toolbar's buttons, left to right; button i shows face i of the
// toolbar picture.
inline constexpr std::array<int, 12> kToolbarCommands = {
    ID_FILE_NEW,       ID_FILE_OPEN,      ID_FILE_SELECT,   ID_FILE_CLOSE,
    ID_FILE_INDEX,     ID_OPTIONS_MODIFY, ID_OPTIONS_BROWSE, ID_OPTIONS_APPEND,
    ID_OPTIONS_EDIT,   ID_OPTIONS_QUERY,  ID_OPTIONS_PACK,  ID_OPTIONS_ZAP,
};

// The accelerator table: every entry is a virtual key.
struct Accelerator {
  Qt::Key key;
  int command;
};
inline constexpr std::array<Accelerator, 5> kAccelerators = {{
    {Qt::Key_Up, ID_KEY_UP},
    {Qt::Key_Down, ID_KEY_DOWN},
    {Qt::Key_End, ID_KEY_END},
    {Qt::Key_Home, ID_KEY_HOME},
    {Qt::Key_F1, ID_HELP_INDEX},
}};

// Commands whose dialogs are not part of the program yet: shown, disabled.
bool IsCommandAvailable(int command);

}  // namespace zephol::app
