#pragma once
// One input of each fuzz target: the reader or the program run on the
// bytes, with its invariants checked (a broken one aborts). Shared by the
// libFuzzer targets and by the test that replays the seed corpora.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orbdex::fuzz {

void DataFileReader(const std::uint8_t* data, std::size_t size);
void LayoutNumber(const std::uint8_t* data, std::size_t size);
void PhoneBookImport(const std::uint8_t* data, std::size_t size);
void TabImport(const std::uint8_t* data, std::size_t size);
void HelpFileReader(const std::uint8_t* data, std::size_t size);
void WholeProgram(const std::uint8_t* data, std::size_t size);

// A small well-formed DataFile: the layout and `records` records.
std::string DataFileBytesForFuzz(int records = 2);

}  // namespace orbdex::fuzz
