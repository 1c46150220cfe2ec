#pragma once
// The table of modes: one row says all that the frame, the key loop and the
// mode switches know of a mode. The shell, which alone sees every mode,
// holds the rows (shell/modes.cpp); every layer reads them through
// App::modes, so no mode needs another mode's header.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "state/types.h"

namespace orbdex {

struct App;

struct ModeRow {
  Mode mode;
  // The title bar's title. Empty: the mode keeps the title it finds
  // (Placing keeps Layout's, Help the title of the mode it helps).
  std::string_view title;
  // F1's section of the HelpFile: the first six characters of its first
  // line. Empty: the mode offers no help.
  std::string_view helpSection;
  // Takes one key; Quit ends the main loop.
  LoopAction (*key)(App& app, KeyCode code);
  // Enters the mode and draws its screen; null: SetMode alone. False when
  // the mode was not entered and the calling mode goes on.
  bool (*enter)(App& app);
  // Coming back to this mode after Help drew over it: Browse's key that
  // enters it, dispatched once the record is drawn. 0: the mode's key bar
  // over the record.
  KeyCode resumeKey;
  // The key bar: the labels of F1 to F10 (empty: none).
  std::array<std::string_view, 10> keys;
};

// True when `rows` holds exactly one row for each mode, in the order of
// Mode, so that a mode's row stands at its value. The table of modes is
// held to it at compile time.
constexpr bool RowsFollowModes(std::span<const ModeRow> rows) {
  if (rows.size() != kModeCount) return false;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (static_cast<std::size_t>(rows[i].mode) != i) return false;
  return true;
}

// The rows of every mode, each at its mode's value: a lookup always finds the
// mode's own row. The rows are the caller's, and outlive the table.
class ModeTable {
 public:
  // Built only at compile time, where rows out of order refuse to compile.
  explicit consteval ModeTable(std::span<const ModeRow, kModeCount> rows) : rows_(rows) {
    if (!RowsFollowModes(rows)) throw "the rows of the table of modes must follow Mode";
  }
  // m is a mode, never Mode::kCount.
  constexpr const ModeRow& operator[](Mode m) const { return rows_[static_cast<std::size_t>(m)]; }
  constexpr std::span<const ModeRow, kModeCount> rows() const { return rows_; }

 private:
  std::span<const ModeRow, kModeCount> rows_;
};

}  // namespace orbdex
