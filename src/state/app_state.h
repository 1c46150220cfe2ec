#pragma once
// The program's state: what every mode shares, and one record per mode of
// what only that mode keeps between keys. Operations are free functions
// over it.

#include <cstdint>

#include "state/types.h"

namespace orbdex {

// Edit mode: the value being edited, in place.
struct EditState {
  LongText buffer;
  std::int16_t pos = 1;  // cursor, 1 = before the first character
  bool dirty = false;    // the record in memory has unsaved changes
};

// The field list box of Layout mode and of the sort.
struct FieldListState {
  std::int16_t selection = 1;
  Text<13> title;
};

// Placing mode: where the label or value being moved stands.
struct PlacingState {
  bool label = false;  // the label moves, else the value
  std::int16_t x = 1;
  std::int16_t y = 3;
};

struct FindState {
  LongText text;        // the last text looked for, in capitals
  bool active = false;  // a found record shows the field that holds the text
};

// The help viewer: the section's first line, the line after its end, and
// the next line to show, counted from 1.
struct HelpState {
  std::int64_t first = 0;
  std::int64_t end = 0;
  std::int64_t next = 0;
  Mode returnTo = Mode::Browse;  // the mode whose help is shown, and which leaving returns to
};

struct AppState {
  Mode mode = Mode::Browse;
  // The mode the title bar names: the mode itself, but for Placing mode
  // (Layout's) and Help (the mode whose help it shows).
  Mode titleMode = Mode::Browse;
  // Long work in progress: the title reads "Wait" and the highlight blinks.
  bool busy = false;
  KeyLabels keyLabels;

  LongText dataFileName;
  LongText helpFileName;
  bool dataFileLoaded = false;  // a DataFile has been opened in this session

  FieldValues fields;  // the record in memory
  Layout layout;       // the layout in memory

  std::int64_t currentRecord = 0;
  std::int64_t recordCount = 0;
  std::int16_t currentField = 1;

  EditState edit;
  FieldListState list;
  PlacingState placing;
  FindState find;
  HelpState help;
};

}  // namespace orbdex
