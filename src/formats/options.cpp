/*
 * Turns the names a user types and the endings of file names into the enum values the importers
 * work with. Names are lowercased and then compared whole, so no prefix matches, and an unknown
 * one gives nullopt for the caller to deal with.
 */
#include "formats/options.h"

#include <cctype>

namespace orbdex::formats {
namespace {

std::string Lower(std::string_view s) {
  std::string l(s);
  // The cast to unsigned char matters: tolower is undefined for a negative char, which a UTF-8
  // byte may be.
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

}  // namespace

std::optional<Format> FormatNamed(std::string_view name) {
  const std::string f = Lower(name);
  if (f == "csv") return Format::kCsv;
  if (f == "tsv") return Format::kTsv;
  if (f == "json") return Format::kJson;
  if (f == "vcard" || f == "vcf") return Format::kVCard;
  if (f == "ldif") return Format::kLdif;
  return std::nullopt;
}

std::optional<Encoding> EncodingNamed(std::string_view name) {
  const std::string e = Lower(name);
  if (e == "utf-8" || e == "utf8") return Encoding::kUtf8;
  if (e == "cp437" || e == "ibm437" || e == "437") return Encoding::kCp437;
  if (e == "windows-1252" || e == "cp1252" || e == "latin1" || e == "latin-1" || e == "iso-8859-1")
    return Encoding::kWindows1252;
  return std::nullopt;
}

std::optional<Format> FormatOfName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/list" has its dot at 1 and its slash
  // at 3, so no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string ext = Lower(path.substr(dot + 1));
  if (ext == "csv") return Format::kCsv;
  if (ext == "tsv" || ext == "tab" || ext == "txt") return Format::kTsv;
  if (ext == "json") return Format::kJson;
  if (ext == "vcf" || ext == "vcard") return Format::kVCard;
  if (ext == "ldif" || ext == "ldi") return Format::kLdif;
  return std::nullopt;
}

std::string DefaultOutputName(const std::string& input) {
  std::size_t slash = input.find_last_of('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = input.find_last_of('.');
  // A name that only begins with a dot (".contacts") has no extension.
  if (dot == std::string::npos || dot <= base) return input + ".dat";
  // Only the last extension goes: "in/list.tar.gz" becomes "in/list.tar.dat".
  return input.substr(0, dot) + ".dat";
}

}  // namespace orbdex::formats
