#pragma once
// The program's table of modes.

#include "screen/mode_table.h"

namespace orbdex {

const ModeTable& ProgramModes();

}  // namespace orbdex
