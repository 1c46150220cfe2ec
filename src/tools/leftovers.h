#pragma once
// What a save cut short (a killed program, a power cut) leaves: its
// temporary file, in the folder its saves go to. Only a file that is
// certainly one is ever taken for one:
//   1. its name is a prefix the programs use ("orbdex.tmp", "obsort.tmp",
//      "ORBDEX.ENV"), a dot and exactly their random ending: eight letters
//      a-z or digits, the last a digit (so "ORBDEX.ENV.original" or
//      "orbdex.tmp.notes" never is);
//   2. it is a regular file of one name (no symlink, no other hard link);
//   3. its first bytes are what the programs write there: a layout line,
//      or the EnvironmentFile's first line (or nothing yet);
//   4. no running program holds it (its writer locks it while it writes)
//      and it is at least 5 seconds old (its maker may be about to lock it).

#include <string>
#include <vector>

namespace orbdex::tools {

// The leftovers in `folder`, by name.
std::vector<std::string> LeftoverTemporaryFiles(const std::string& folder);

// Removes `path` when it is still a leftover, looked at again while holding
// its lock: 0, or the errno of the failure (EBUSY: it is no leftover now).
int RemoveLeftover(const std::string& path);

// A lock file (platform/writers_lock.h) that a killed program left is
// harmless: the next program that may write its DataFile takes it over.
// These are the ones in `folder` that no running program holds, by name;
// only a user who may write their DataFile can tell (nobody else can open
// one at all).
std::vector<std::string> StaleLockFiles(const std::string& folder);
// Removes `path` when it is still one, while holding its lock: 0, or the
// errno of the failure (EBUSY: a program holds it now).
int RemoveStaleLockFile(const std::string& path);

// The folder a DataFile's saves go to: its own, or a symlink's target's.
std::string SaveFolderOf(const std::string& hostPath);

}  // namespace orbdex::tools
