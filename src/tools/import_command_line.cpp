/*
 * Turns orbdex-import's arguments into settings in two stages. The rows of one option table first
 * store each option's raw text or flag, judging nothing. A chain of checks then tests those values
 * against each other and fills in the `read` settings and the output name. Each check returns an
 * empty string to pass or the message to show, and the first message ends the chain. The format
 * must be settled first, because the later checks ask whether the input is CSV or TSV, and the
 * header choice must come before the contact and column checks that depend on it.
 */
#include "tools/import_command_line.h"

#include <cctype>

#include "formats/options.h"

namespace orbdex::tools {

const Grammar kImportGrammar = {"orbdex-import", "INPUT",
                                "Reads a CSV, TSV, JSON, vCard or LDIF file into a new Orbdex DataFile (ten\n"
                                "values of at most 40 code page 437 characters a record), or adds its\n"
                                "records to an existing one (--append).\n",
                                "INPUT \"-\" is standard input; it needs --format and -o.\n"
                                "OUT is never the input, nor a DataFile open in Orbdex or another tool; an\n"
                                "existing OUT that holds anything is replaced only with --force; a file is\n"
                                "written beside itself and takes its name only when complete; - is\n"
                                "standard output.\n"
                                "Exit status: 0 done, 1 --strict found a loss, 2 a bad command line, an\n"
                                "unreadable or malformed input, a refused output or one that cannot be\n"
                                "written.\n"};

namespace {

using C = ImportCommandLine;

// The empty message means success. The rows below call it after a comma operator, so that an
// assignment and its result fit one return expression.
std::string None() {
  return {};
}

}  // namespace

// Rows that exclude each other, such as header and no-header, set one optional to true or false,
// and unset means neither was given. The table is built on the first call and lives until the
// program ends, so the reference stays valid.
const std::vector<Option<ImportCommandLine>>& ImportOptions() {
  static const std::vector<Option<C>> rows = {
      {"format", 0, "FORMAT",
       "csv, tsv, json, vcard or ldif (default: from INPUT's\n"
       "extension: .csv; .tsv, .tab, .txt; .json; .vcf, .vcard;\n"
       ".ldif, .ldi)",
       [](C& c, const std::string& v) { return c.format = v, None(); }},
      {"encoding", 0, "NAME",
       "the input's characters: utf-8 (default),\n"
       "windows-1252 (also cp1252, latin1: what spreadsheets\n"
       "on Windows write as CSV), cp437, or any name iconv\n"
       "knows (shift_jis, koi8-r, ...); JSON is always UTF-8;\n"
       "UTF-16 is known by itself",
       [](C& c, const std::string& v) { return c.encoding = v, None(); }},
      {"contacts", 0, nullptr,
       "read a CSV or TSV as a contact list, by its\n"
       "address-book column names (default: when its header\n"
       "has a name column and a phone or e-mail column)",
       [](C& c, const std::string&) { return c.contacts = true, None(); }},
      {"no-contacts", 0, nullptr, "read a CSV or TSV by position, its first ten columns",
       [](C& c, const std::string&) { return c.contacts = false, None(); }},
      {"columns", 0, "A,B,...", "up to ten columns, by their header names, in that\norder",
       [](C& c, const std::string& v) { return c.columns = v, None(); }},
      {"header", 0, nullptr,
       "the first row holds the labels (CSV and TSV;\ndefault: yes for CSV, no for TSV)",
       [](C& c, const std::string&) { return c.header = true, None(); }},
      {"no-header", 0, nullptr, "the first row is a record (CSV and TSV)",
       [](C& c, const std::string&) { return c.header = false, None(); }},
      {"delimiter", 0, "C",
       "the value separator (CSV and TSV; \"tab\" for TAB; CSV\n"
       "default: comma, semicolon or TAB, from the first line)",
       [](C& c, const std::string& v) { return c.delimiter = v, None(); }},
      {"output", 'o', "OUT", "the DataFile to write (default: INPUT with .dat;\n- for standard output)",
       [](C& c, const std::string& v) { return c.outputGiven = v, None(); }},
      {"force", 0, nullptr, "replace OUT if it holds anything",
       [](C& c, const std::string&) { return c.force = true, None(); }},
      {"append", 0, nullptr,
       "add the records to the existing DataFile OUT, by\n"
       "its labels when every label of the input is one of\n"
       "them (case-blind, a trailing colon ignored)",
       [](C& c, const std::string&) { return c.append = true, None(); }},
      {"by-position", 0, nullptr, "--append: value 1 into field 1 and so on",
       [](C& c, const std::string&) { return c.byPosition = true, None(); }},
      {"strict", 0, nullptr,
       "write nothing and exit 1 if any value would be cut,\n"
       "any character transliterated or replaced, or any\n"
       "column or property dropped",
       [](C& c, const std::string&) { return c.strict = true, None(); }},
  };
  return rows;
}

std::string ImportUsage() {
  // The help comes from the same rows that the parser uses, so a new option needs only its row to
  // appear in both.
  return UsageText(kImportGrammar, SpecsOf(ImportOptions()));
}

namespace {

// INPUT, and the format it is read in: given, or from INPUT's name.
std::string CheckInput(C& c, const std::vector<std::string>& operands) {
  // Must come before operands[0] is read, which needs an operand to be there.
  if (std::string e = OneOperandError(operands, "which file to import?", "one input file only"); !e.empty())
    return e;
  c.input = operands[0];
  if (c.input.empty()) return "INPUT is empty";
  // A given format wins over the name: "notes.txt" with --format csv is read as CSV, though its
  // extension alone would mean TSV.
  if (c.format) {
    std::optional<formats::Format> f = formats::FormatNamed(*c.format);
    if (!f) return "unknown format '" + *c.format + "' (csv, tsv, json, vcard or ldif)";
    c.read.format = *f;
  } else if (c.input == "-") {
    return "standard input needs --format";
  } else if (std::optional<formats::Format> f = formats::FormatOfName(c.input)) {
    c.read.format = *f;
  } else {
    return "cannot tell the format of '" + c.input + "' from its name; give --format";
  }
  return None();
}

std::string CheckEncoding(C& c) {
  if (c.encoding) {
    // The built-in encodings are tried first. Only a name that is none of them goes to iconv, and
    // then it is kept as typed in `charset` beside kOther.
    if (std::optional<formats::Encoding> e = formats::EncodingNamed(*c.encoding)) {
      c.read.encoding = *e;
    } else if (formats::CharsetKnown(*c.encoding)) {
      c.read.encoding = formats::Encoding::kOther;
      c.read.charset = *c.encoding;
    } else {
      return "unknown encoding '" + *c.encoding + "' (utf-8, windows-1252, cp437 or a name iconv knows)";
    }
  }
  // Stands outside the test for --encoding, so it also judges the value `read` holds when none was
  // given.
  if (c.read.format == formats::Format::kJson && c.read.encoding != formats::Encoding::kUtf8)
    return "JSON is read in UTF-8 only";
  return None();
}

// Means something only once CheckInput has set the format.
bool IsTable(const C& c) {
  return c.read.format == formats::Format::kCsv || c.read.format == formats::Format::kTsv;
}

std::string CheckHeader(C& c) {
  // Tests whether a choice was made, not which one: --no-header holds false and still goes on to
  // be checked and stored.
  if (!c.header) return None();
  if (!IsTable(c)) return "--header and --no-header are for CSV and TSV";
  c.read.header = c.header;
  return None();
}

std::string CheckContacts(C& c) {
  if (!c.contacts) return None();
  if (!IsTable(c)) return "--contacts and --no-contacts are for CSV and TSV";
  // An unset optional is not equal to false, so this refuses only an explicit --no-header.
  // --no-contacts together with --no-header passes.
  if (*c.contacts && c.read.header == false) return "--contacts needs the header row (not --no-header)";
  c.read.contacts = c.contacts;
  // A TSV has no header row by default, but contacts are found by column names, so the header is
  // switched on. For CSV it stays unset, as its default is already yes.
  if (*c.contacts && c.read.format == formats::Format::kTsv && !c.read.header) c.read.header = true;
  return None();
}

// --columns' names, by commas, each without the blanks around it.
std::string ReadColumnNames(C& c) {
  std::string_view rest = *c.columns;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // Without a comma, `comma` is npos and substr takes all that is left, which is the last name.
    // "Name, Phone" gives "Name" from the first 4 characters, then " Phone" trimmed to "Phone".
    std::string_view name = rest.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Also catches an empty value, "A,,B" and a trailing comma: after "A," the rest is empty and
    // still goes round once more.
    if (name.empty()) return "--columns: an empty column name in '" + *c.columns + "'";
    c.read.columns.emplace_back(name);
    // Must return before the step below: npos + 1 wraps to 0, so nothing would be removed and the
    // last name would be read forever.
    if (comma == std::string_view::npos) return None();
    rest.remove_prefix(comma + 1);
  }
}

std::string CheckColumns(C& c) {
  if (!c.columns) return None();
  if (!IsTable(c)) return "--columns is for CSV and TSV";
  if (c.read.header == false) return "--columns picks columns by header name: not with --no-header";
  // Refuses --no-contacts as well, since either choice sets the optional.
  if (c.contacts) return "--columns and --contacts/--no-contacts do not go together";
  if (std::string e = ReadColumnNames(c); !e.empty()) return e;
  // Counted after all names are read, so the message gives the full number, for example 11.
  if (c.read.columns.size() > 10)
    return "--columns: at most ten columns (" + std::to_string(c.read.columns.size()) + " given)";
  // Names can be matched only against a header row, so a TSV gets one here too.
  if (c.read.format == formats::Format::kTsv && !c.read.header) c.read.header = true;
  return None();
}

std::string CheckDelimiter(C& c) {
  if (!c.delimiter) return None();
  if (!IsTable(c)) return "--delimiter is for CSV and TSV";
  std::string lower = *c.delimiter;
  // The cast matters: std::tolower is undefined for a negative char, which a byte from 0x80 up can
  // be.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The lowered copy serves only to recognise "TAB" or a typed backslash and t. Otherwise the text
  // is used as given, so "X" stays a capital.
  const std::string d = lower == "tab" || lower == "\\t" ? std::string(1, '\t') : *c.delimiter;
  // The size is in bytes, so a UTF-8 "é" fails with two. An empty value fails here as well, before
  // d[0] is looked at.
  if (d.size() != 1 || static_cast<unsigned char>(d[0]) >= 0x80)
    return "the delimiter must be one ASCII character, not '" + *c.delimiter + "'";
  if (d[0] == '"' || d[0] == '\r' || d[0] == '\n') return "the delimiter cannot be a quote or a line end";
  c.read.delimiter = d[0];
  return None();
}

// OUT, and what --append, --by-position and --force allow with it.
std::string CheckOutput(C& c) {
  const bool stdinInput = c.input == "-";
  if (c.byPosition && !c.append) return "--by-position is for --append";
  if (c.outputGiven) {
    if (c.outputGiven->empty()) return "-o needs a file name";
    c.output = *c.outputGiven;
  } else if (c.append) {
    return "--append needs -o DATAFILE";
  } else if (stdinInput) {
    return "standard input needs -o";
  } else {
    // Reached only for a named input without -o or --append.
    c.output = formats::DefaultOutputName(c.input);
  }
  if (c.append && c.output == "-") return "--append adds to a DataFile, not to standard output";
  if (c.append && c.force) return "--append never replaces a DataFile: leave out --force";
  // Compares the names as spelled. It also catches a default equal to the input: "list.dat" with
  // --format csv and no -o. Standard input is exempt, because "-" for both means two different
  // streams.
  if (!stdinInput && c.output == c.input)
    return "the output would replace the input '" + c.input + "'; give -o";
  return None();
}

// The options checked together, in the order of the first that is wrong.
std::string CheckImportCommandLine(C& c, const std::vector<std::string>& operands) {
  if (std::string e = CheckInput(c, operands); !e.empty()) return e;
  // CheckInput is called apart because it alone needs the operands; these share one signature and
  // run in the order listed.
  for (std::string (*check)(C&) :
       {CheckEncoding, CheckHeader, CheckContacts, CheckColumns, CheckDelimiter, CheckOutput})
    if (std::string e = check(c); !e.empty()) return e;
  return None();
}

}  // namespace

ParsedImport ParseImportCommandLine(const std::vector<std::string>& args) {
  return ReadCommand(ImportOptions(), args, CheckImportCommandLine);
}

}  // namespace orbdex::tools
