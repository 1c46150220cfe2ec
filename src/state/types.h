#pragma once
// The shared types of the program: key codes, modes, fields and layouts.

#include <array>
#include <cstddef>
#include <cstdint>

#include "state/text.h"

namespace orbdex {

using KeyCode = std::int16_t;

// KeyCodes: a plain key gives its character, an extended key 300 + scan code.
namespace key {
constexpr KeyCode kBackspace = 8;
constexpr KeyCode kTab = 9;
constexpr KeyCode kEnter = 13;
constexpr KeyCode kEsc = 27;
constexpr KeyCode kShiftTab = 315;
constexpr KeyCode kF1 = 359;
constexpr KeyCode kF2 = 360;
constexpr KeyCode kF3 = 361;
constexpr KeyCode kF4 = 362;
constexpr KeyCode kF5 = 363;
constexpr KeyCode kF6 = 364;
constexpr KeyCode kF7 = 365;
constexpr KeyCode kF8 = 366;
constexpr KeyCode kF9 = 367;
constexpr KeyCode kF10 = 368;
constexpr KeyCode kHome = 371;
constexpr KeyCode kUp = 372;
constexpr KeyCode kPgUp = 373;
constexpr KeyCode kLeft = 375;
constexpr KeyCode kRight = 377;
constexpr KeyCode kEnd = 379;
constexpr KeyCode kDown = 380;
constexpr KeyCode kPgDn = 381;
constexpr KeyCode kDel = 383;
constexpr KeyCode kExtendedBase = 300;
}  // namespace key

// What the main loop does after a key: wait for the next one, or end.
enum class LoopAction { Continue, Quit };

// The modes, numbered from 0 without a gap: the table of modes
// (shell/modes.cpp) holds the row of each at its value, and the compiler
// refuses a table without exactly one row for each, in this order. No number
// of a mode is stored or shown anywhere, so a new mode may go anywhere above
// kCount.
enum class Mode : std::uint8_t {
  Browse,
  Layout,
  Placing,
  Edit,
  Util,
  Import,
  Help,
  kCount,  // not a mode: the number of modes
};

inline constexpr std::size_t kModeCount = static_cast<std::size_t>(Mode::kCount);

constexpr int kFieldCount = 10;
constexpr unsigned char kFieldSeparator = 254;
constexpr unsigned char kCtrlZ = 26;

using FieldText = Text<40>;
using FieldName = Text<15>;
using KeyLabel = Text<10>;
using LongText = Text<255>;

struct FieldLayout {
  std::int16_t valueX = 0;
  std::int16_t valueY = 0;
  std::int16_t labelX = 0;
  std::int16_t labelY = 0;
  FieldName name;
};

// Arrays indexed from 1 to 10, as fields are numbered everywhere; slot 0 is unused.
using FieldValues = std::array<FieldText, kFieldCount + 1>;
using Layout = std::array<FieldLayout, kFieldCount + 1>;
using KeyLabels = std::array<KeyLabel, kFieldCount + 1>;

}  // namespace orbdex
