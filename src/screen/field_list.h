#pragma once
// The field list box: the ten field names in a double-line box at the right
// of the body, one of them selected.

#include <cstdint>

#include "screen/app.h"

namespace orbdex {

enum class FieldListOp : std::uint8_t { Draw = 0, Up = 1, Down = 2, First = 3, Last = 4 };

void ShowFieldList(App& app, FieldListOp op);
// The same for a raw operation code; codes above 4 do nothing.
void ShowFieldList(App& app, std::uint8_t op);

}  // namespace orbdex
