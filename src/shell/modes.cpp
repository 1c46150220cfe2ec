// The table of modes: a mode is its folder, its value in Mode and its row
// here. screen/mode_table.h says what each column means.

#include "shell/modes.h"

#include <iterator>

#include "browse/browse.h"
#include "edit/edit.h"
#include "help/help.h"
#include "import/import.h"
#include "layout/layout.h"
#include "util/util.h"

namespace orbdex {
namespace {

// One row a mode, in the order of Mode: its title and help section, its key
// handler, what enters it, Browse's key that takes it back there after Help,
// and its key bar.
// clang-format off
constexpr ModeRow kRows[] = {
//  mode           title     help      handler     enter            back      key bar: F1 to F10
    {Mode::Browse,  "Browse", "Browse", BrowseKey,  nullptr,         0,        {"Help", "Layout", " New..", " Open..", " Import..", " Util..", "DelRec", "NewRec", "EditFld", "Quit"}},
    {Mode::Layout,  "Layout", "Layout", LayoutKey,  EnterLayoutMode, key::kF2, {"Help", "Browse", "", "MvLabel", "MvField", "Rename", "", "", "", "Exit"}},
    {Mode::Placing, "",       "",       PlacingKey, nullptr,         0,        {"", "", "", "", "", "", "", "", "Accept", "Cancel"}},
    {Mode::Edit,    "Edit",   "Edit",   EditKey,    EnterEditMode,   key::kF9, {"Help", "Browse"}},
    {Mode::Util,    "Util",   "Util",   UtilKey,    nullptr,         0,        {"Help", "Browse", "", "Find", "", "Sort"}},
    {Mode::Import,  "Import", "Import", ImportKey,  nullptr,         0,        {"Help", "Browse", "", "", "Tab", "", "", "", ".PBK"}},
    {Mode::Help,    "",       "",       HelpKey,    EnterHelpMode,   0,        {"About...", "", "", "", "Prev(\x18)", "", "Next(\x19)", "", "", "Exit"}},
};
// clang-format on

// A mode without its row, or a row out of place, stops the build here: every
// lookup indexes these rows by the mode's value.
static_assert(std::size(kRows) == kModeCount, "the table of modes needs one row for each value of Mode");
static_assert(RowsFollowModes(kRows), "the rows of the table of modes go in the order of Mode");

constexpr ModeTable kModes{kRows};

}  // namespace

const ModeTable& ProgramModes() {
  return kModes;
}

}  // namespace orbdex
