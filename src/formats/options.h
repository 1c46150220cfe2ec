#pragma once
// The names orbdex-import's command line gives formats and character sets,
// and what it makes of an input's file name.

#include <optional>
#include <string>
#include <string_view>

#include "formats/import.h"

namespace orbdex::formats {

// --format's names (any case): csv, tsv, json, vcard (or vcf), ldif.
std::optional<Format> FormatNamed(std::string_view name);

// --encoding's own names (any case): utf-8; cp437 (ibm437, 437);
// windows-1252 (cp1252, and latin1 and iso-8859-1, as browsers read them).
// Any other name iconv knows is read through iconv (CharsetKnown).
std::optional<Encoding> EncodingNamed(std::string_view name);

// The format a file name's extension stands for (any case): .csv; .tsv,
// .tab, .txt; .json; .vcf, .vcard; .ldif, .ldi.
std::optional<Format> FormatOfName(const std::string& path);

// The file name with its extension replaced by .dat (or .dat added).
std::string DefaultOutputName(const std::string& input);

}  // namespace orbdex::formats
