#pragma once
// Text from outside (a file's bytes, a file name, a name an input gives)
// made safe for a terminal, for every message of the tools and the
// readers: no byte of it can move the cursor, sound the bell or start an
// escape sequence. Control bytes (C0, DEL) become \e, \t, \r, \n or \xNN,
// and a backslash becomes "\\", so that what is shown reads back to the
// bytes.

#include <string>
#include <string_view>

namespace orbdex {

// A host name or UTF-8 text: valid UTF-8 stays, but for the C1 controls
// and any byte that is no UTF-8, which become \xNN.
std::string Shown(std::string_view text);

// Code page 437 bytes (a DataFile's): the characters Orbdex shows for
// them, in UTF-8, the control bytes escaped.
std::string ShownCp437(std::string_view bytes);

}  // namespace orbdex
