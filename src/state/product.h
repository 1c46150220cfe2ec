#pragma once
// The product's name and notice, as the title, the About box, the sign-off
// and the tools' --version show them.

namespace orbdex {

inline constexpr const char* kProductTitle = "Orbdex V1.0";
// The maker's notice: one line that begins with a blank.
inline constexpr const char* kMakersNotice = " (c) 2026 The Orbdex developers";

}  // namespace orbdex
