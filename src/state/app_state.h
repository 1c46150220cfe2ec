#pragma once
// The one record of program state. Operations are free functions over it.

#include <cstdint>

#include "state/types.h"

namespace orbdex {

struct AppState {
  Mode mode = Mode::Browse;
  Mode savedMode = Mode::Browse;
  ModeTitle modeTitle;
  KeyLabels keyLabels;

  unsigned char keyChar = 0;
  KeyCode keyCode = 0;

  LongText dataFileName;
  LongText helpFileName;
  LongText promptAnswer;

  FieldValues fields;
  Layout layout;

  std::int32_t currentRecord = 0;
  std::int32_t recordCount = 0;
  std::int32_t positionRecord = 0;
  std::int32_t skipRecord = 0;

  std::int16_t currentField = 1;

  LongText editBuffer;
  std::int16_t editPos = 1;
  std::int16_t editLen = 0;
  bool recordDirty = false;

  std::int16_t listSelection = 1;
  Text<13> listTitle;

  std::uint8_t placingTarget = 0;
  std::int16_t placeX = 1;
  std::int16_t placeY = 3;

  LongText findText;
  bool findActive = false;

  bool sorting = false;

  std::int16_t helpFirst = 0;
  std::int16_t helpEnd = 0;
  std::int16_t helpNext = 0;
  LongText helpLine;
};

}  // namespace orbdex
