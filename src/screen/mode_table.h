#pragma once
// The table of modes: one row says all that the frame, the key loop and the
// mode switches know of a mode. The shell, which alone sees every mode,
// holds the rows (shell/modes.cpp); every layer reads them through
// App::modes, so no mode needs another mode's header.

#include <array>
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

class ModeTable {
 public:
  explicit constexpr ModeTable(std::span<const ModeRow> rows) : rows_(rows) {}
  // Every value of Mode has a row (a test holds the table to it).
  const ModeRow& operator[](Mode m) const {
    for (const ModeRow& row : rows_)
      if (row.mode == m) return row;
    return rows_.front();
  }
  std::span<const ModeRow> rows() const { return rows_; }

 private:
  std::span<const ModeRow> rows_;
};

}  // namespace orbdex
