#pragma once
// The product's name and notice, as the title, the About box, the sign-off
// and every program's --version show them.

#include <string>
#include <string_view>

namespace orbdex {

inline constexpr const char* kProductName = "Orbdex";
inline constexpr const char* kProductVersion = "V1.0";
// The name and version together, as the title bar and the sign-off show it.
inline constexpr const char* kProductTitle = "Orbdex V1.0";
constexpr bool TitleIsNameAndVersion() {
  const std::string_view t = kProductTitle, n = kProductName, v = kProductVersion;
  return t.size() == n.size() + 1 + v.size() && t.substr(0, n.size()) == n && t[n.size()] == ' ' &&
         t.substr(n.size() + 1) == v;
}
static_assert(TitleIsNameAndVersion(), "a new name or version changes the title too");
// The maker's notice: one line that begins with a blank.
inline constexpr const char* kMakersNotice = " (c) 2026 The Orbdex developers";

// What `PROGRAM --version` prints, the same for the four programs: the
// program's name, the product and its version, then the maker's notice
// without its leading blank. "orbdex-check (Orbdex) V1.0".
inline std::string VersionText(std::string_view program) {
  std::string_view notice = kMakersNotice;
  while (!notice.empty() && notice.front() == ' ') notice.remove_prefix(1);
  return std::string(program) + " (" + kProductName + ") " + kProductVersion + "\n" + std::string(notice) +
         "\n";
}

}  // namespace orbdex
