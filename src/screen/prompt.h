#pragma once
// The prompt line: one question on row 1 with an editable default answer.

#include <string>
#include <string_view>

#include "screen/app.h"

namespace orbdex {

// Returns the answer on Enter, the empty text on Esc.
std::string Prompt(App& app, std::string_view caption, std::string_view defaultAnswer);

}  // namespace orbdex
