#pragma once
// What the fuzz targets of orbdex_formats run, also replayed on the seed
// corpus as plain tests. Each reads the bytes in several ways and aborts
// on a broken invariant: labels once and first, values of at most 40
// bytes without the bytes a DataFile line cannot hold, labels of at most
// 15 ending in a colon, a record count that matches, an error with a line;
// CSV, TSV and JSON read the same in bulk and byte by byte; an item left
// out is named.

#include <cstddef>
#include <cstdint>

namespace orbdex::formats::fuzz {

void CsvReader(const std::uint8_t* data, std::size_t size);
void JsonReader(const std::uint8_t* data, std::size_t size);
void VCardReader(const std::uint8_t* data, std::size_t size);
void LdifReader(const std::uint8_t* data, std::size_t size);
// The charset paths: vCard CHARSET parameters and --encoding through
// iconv, UTF-16 and UTF-32 by their marks and NULs, contact lists.
void CharsetReader(const std::uint8_t* data, std::size_t size);

}  // namespace orbdex::formats::fuzz
