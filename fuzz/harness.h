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
// The plain-lines scan of orbdex-check, each of its ways held to the
// byte-by-byte one (fuzz/plain_lines.cpp).
void PlainLines(const std::uint8_t* data, std::size_t size);
// The whole program on a DataFile made of the first bytes, with the rest as
// keys of every mode and, between them, another program's changes of the
// file (appends, cuts, an editor's save, a delete, chmod). No line that
// other program wrote may be lost, but the record the user deletes or edits
// and a file the user replaces whole; nothing outside the fuzz folder is
// touched, whatever names are typed.
void WholeProgram(const std::uint8_t* data, std::size_t size);
// How many of those changes were made so far in this process.
long long ExternalChangesMade();

// A small well-formed DataFile: the layout and `records` records.
std::string DataFileBytesForFuzz(int records = 2);

}  // namespace orbdex::fuzz
