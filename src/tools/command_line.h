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
// Every tool's run goes the same way: its command line read and checked
// (ReadCommand), answered when it asks for no run (AnswerCommand: --help,
// --version, a bad command line), then the run itself; its main is
// ToolMain.
//
// The parser uses getopt_long's process-wide state: one parse at a time.

#include <functional>
#include <optional>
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

// A tool's command line, parsed and checked: `options` when it asks for a
// run; else `parsed` says why not (--help, --version, or what is wrong).
template <typename Settings>
struct Command {
  ParsedOptions parsed;
  std::optional<Settings> options;
};

// What a tool checks once every option is read: it completes `settings`
// from them and the operands, and says what is wrong with them together,
// or nothing.
template <typename Settings>
using CommandCheck = std::string (*)(Settings& settings, const std::vector<std::string>& operands);

// Reads a tool's command line: `args` (without the program name) against
// its rows, then, when they ask for a run, its check.
template <typename Settings>
Command<Settings> ReadCommand(const std::vector<Option<Settings>>& rows, const std::vector<std::string>& args,
                              CommandCheck<Settings> check) {
  Command<Settings> command;
  Settings settings;
  command.parsed = ParseOptions(rows, args, settings);
  if (!command.parsed.error.empty() || command.parsed.help || command.parsed.version) return command;
  command.parsed.error = check(settings, command.parsed.operands);
  if (command.parsed.error.empty()) command.options = std::move(settings);
  return command;
}

// What is wrong with the operands of a tool that takes one: none (`none`,
// "which DataFile?"), or more (`more`, "one DataFile at a time": then
// "('b' is one too many)" follows); or nothing.
std::string OneOperandError(const std::vector<std::string>& operands, const char* none, const char* more);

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

// The same for a command read by ReadCommand.
template <typename Settings>
int AnswerCommand(const Grammar& grammar, const std::vector<Option<Settings>>& rows,
                  const Command<Settings>& command, std::ostream& out, std::ostream& err) {
  return AnswerParse(grammar, SpecsOf(rows), command.parsed, out, err);
}

// A tool's run: its arguments (without the program name), its standard
// output and standard error; it returns the exit status.
using ToolRun =
    std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)>;

// The whole of every tool's main: the signal handlers, standard output as
// a StandardOutput, standard error, then `run`.
int ToolMain(int argc, char** argv, const ToolRun& run);

}  // namespace orbdex::tools
