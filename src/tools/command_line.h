#pragma once
// The one command-line grammar of the companion tools, parsed by getopt_long:
// long options by any unambiguous abbreviation, their value after "=" or as
// the next argument, short options as "-oFILE" or "-o FILE", options and
// operands in any order, "--" ends the options and "-" is an operand (the
// standard input or output). Every tool has -h/--help and --version.
//
// A tool describes its options as a table of rows, one row an option: its
// names, its argument, its line of --help, and what it sets in the tool's
// settings. Adding an option is adding a row.
//
// The parser uses getopt_long's process-wide state: one parse at a time.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orbdex::tools {

// What a tool says about itself in --help and in its messages.
struct Grammar {
  const char* tool;         // "orbdex-export"
  const char* operands;     // "DATAFILE", after "[OPTION]..." in the usage line
  const char* description;  // lines after the usage line, each ending in LF
  const char* epilogue;     // lines after the options, each ending in LF
};

// One option, without what it sets.
struct OptionSpec {
  const char* name;      // the long name, without "--"
  char letter;           // the short name, or 0
  const char* argument;  // the argument's name in --help; null: it takes none
  const char* help;      // its --help text; an LF starts a further line
};

// One row of a tool's table: `set` puts the option into the settings and
// returns what is wrong with its value, or nothing.
template <typename Settings>
struct Option {
  const char* name;
  char letter;
  const char* argument;
  const char* help;
  std::string (*set)(Settings& settings, const std::string& value);
};

struct ParsedOptions {
  bool help = false;
  bool version = false;
  std::vector<std::string> operands;
  std::string error;  // set: a bad command line (say it with UsageError)
};

// Parses `args` (without the program name) against `specs`, calling
// `take(row, value)` for each option in the order given; the first error
// that `take` returns ends the parse.
ParsedOptions ParseOptionsOf(
    const std::vector<OptionSpec>& specs, const std::vector<std::string>& args,
    const std::function<std::string(std::size_t row, const std::string& value)>& take);

template <typename Settings>
std::vector<OptionSpec> SpecsOf(const std::vector<Option<Settings>>& rows) {
  std::vector<OptionSpec> specs;
  for (const Option<Settings>& r : rows) specs.push_back({r.name, r.letter, r.argument, r.help});
  return specs;
}

template <typename Settings>
ParsedOptions ParseOptions(const std::vector<Option<Settings>>& rows, const std::vector<std::string>& args,
                           Settings& settings) {
  return ParseOptionsOf(SpecsOf(rows), args, [&](std::size_t row, const std::string& value) {
    return rows[row].set(settings, value);
  });
}

// The --help text: the usage line, the description, one line an option
// (help and version included) and the epilogue.
std::string UsageText(const Grammar& grammar, const std::vector<OptionSpec>& specs);

// A bad command line as every tool (and orbdex) says it, ending in LF:
// "orbdex-export: unknown option '--x'" and "Try 'orbdex-export --help' for
// more information." The message is shown escaped: it may quote the
// command line's own bytes.
std::string UsageError(const char* tool, const std::string& message);

// What a tool's run ends in when the parse found a bad command line (2,
// said on `err`) or asked for --help or --version (written to `out`: 0, or
// 2 when writing them failed); -1 to go on.
int AnswerParse(const Grammar& grammar, const std::vector<OptionSpec>& specs, const ParsedOptions& parsed,
                std::ostream& out, std::ostream& err);

}  // namespace orbdex::tools
