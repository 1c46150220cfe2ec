#pragma once
// Small helpers over host paths and names, shared by the file code.

#include <string>
#include <string_view>

namespace orbdex {

// The folder of a host path ("." for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& path);
// The last component of a host path.
std::string BaseNameOf(const std::string& path);
// `base` and `part` with one slash between them.
std::string JoinPath(const std::string& base, std::string_view part);
bool IsFolder(const std::string& path);
// Whether anything (a dangling symlink too) bears the name.
bool NameExists(const std::string& path);
// Equal when the letters A to Z are taken as a to z, as DOS names match.
bool SameCaseBlind(std::string_view a, std::string_view b);

}  // namespace orbdex
