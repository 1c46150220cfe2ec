#include "formats/options.h"

#include <algorithm>
#include <cctype>

namespace orbdex::formats {
namespace {

constexpr const char* kUsageText =
    "Usage: orbdex-import [OPTION]... INPUT\n"
    "Reads a CSV, TSV, JSON, vCard or LDIF file into a new Orbdex DataFile (ten\n"
    "values of at most 40 code page 437 characters a record).\n"
    "  --format csv|tsv|json|vcard|ldif  the input's format (default: from the\n"
    "                 extension: .csv; .tsv, .tab, .txt; .json; .vcf, .vcard;\n"
    "                 .ldif, .ldi)\n"
    "  --encoding NAME\n"
    "                 the input's characters: utf-8 (default), windows-1252\n"
    "                 (or latin1: what spreadsheets on Windows write as CSV),\n"
    "                 cp437, or any name iconv knows (shift_jis, koi8-r, ...);\n"
    "                 JSON is always UTF-8; UTF-16 is known by itself\n"
    "  --contacts, --no-contacts    read a CSV as a contact list (by its\n"
    "                 address-book column names) or by position (default:\n"
    "                 by its header)\n"
    "  --columns A,B,...  up to ten columns, by their header names\n"
    "  --header, --no-header        whether the first row holds the labels\n"
    "                 (CSV and TSV; default: yes for CSV, no for TSV)\n"
    "  --delimiter C  the value separator (CSV and TSV; \"tab\" for TAB; CSV\n"
    "                 default: comma, semicolon or TAB, from the first line)\n"
    "  -o OUT         the DataFile to write (default: INPUT with .dat; - for\n"
    "                 standard output)\n"
    "  --force        replace OUT if it exists\n"
    "  --strict       write nothing and exit 1 if any value would be cut,\n"
    "                 any character transliterated or replaced, or any\n"
    "                 column or property dropped\n"
    "  --help, --version\n"
    "INPUT \"-\" is standard input; it needs --format and -o.\n"
    "Exit status: 0 done, 1 --strict found a loss, 2 bad command line or\n"
    "malformed input.\n";

struct LongOption {
  const char* name;
  bool takesValue;
};
constexpr LongOption kLong[] = {{"format", true},     {"encoding", true},     {"header", false},
                                {"no-header", false}, {"delimiter", true},    {"force", false},
                                {"strict", false},    {"help", false},        {"version", false},
                                {"contacts", false},  {"no-contacts", false}, {"columns", true}};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

ParsedCommandLine Error(const std::string& message) {
  ParsedCommandLine p;
  p.error = "orbdex-import: " + message + "\nTry 'orbdex-import --help' for more information.\n";
  p.status = 2;
  return p;
}

}  // namespace

const char* ImportUsage() {
  return kUsageText;
}

std::optional<Format> FormatOfName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = Lower(path.substr(dot + 1));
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
  return input.substr(0, dot) + ".dat";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  std::optional<std::string> format, encoding, delimiter, output;
  std::optional<bool> header, contacts;
  std::optional<std::string> columns;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a.size() >= 2 && a[0] == '-' && a[1] != '-') {  // short options: only -o
      if (a[1] != 'o') return Error(std::string("invalid option -- '") + a[1] + "'");
      if (a.size() > 2) {
        output = a.substr(2);
      } else if (i + 1 < args.size()) {
        output = args[++i];
      } else {
        return Error("option requires an argument -- 'o'");
      }
      continue;
    }
    if (a.size() < 3 || a[0] != '-') {  // an operand, "-" among them
      operands.push_back(a);
      continue;
    }
    std::size_t eq = a.find('=');
    std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const LongOption* match = nullptr;
    std::vector<const LongOption*> candidates;
    for (const LongOption& o : kLong) {
      if (name == o.name) {
        match = &o;
        break;
      }
      if (std::string_view(o.name).substr(0, name.size()) == name) candidates.push_back(&o);
    }
    if (!match && candidates.size() == 1) match = candidates[0];
    if (!match && candidates.size() > 1) {
      std::string m = "option '--" + name + "' is ambiguous; possibilities:";
      for (const LongOption* o : candidates) m += std::string(" '--") + o->name + "'";
      return Error(m);
    }
    if (!match) return Error("unrecognized option '--" + name + "'");
    std::string opt = match->name;
    std::string value;
    if (match->takesValue) {
      if (eq != std::string::npos)
        value = a.substr(eq + 1);
      else if (i + 1 < args.size())
        value = args[++i];
      else
        return Error("option '--" + opt + "' requires an argument");
    } else if (eq != std::string::npos) {
      return Error("option '--" + opt + "' doesn't allow an argument");
    }
    if (opt == "format") format = value;
    if (opt == "encoding") encoding = value;
    if (opt == "delimiter") delimiter = value;
    if (opt == "header") header = true;
    if (opt == "no-header") header = false;
    if (opt == "force") c.force = true;
    if (opt == "strict") c.strict = true;
    if (opt == "help") c.help = true;
    if (opt == "version") c.version = true;
    if (opt == "contacts") contacts = true;
    if (opt == "no-contacts") contacts = false;
    if (opt == "columns") columns = value;
  }
  if (c.help || c.version) {
    ParsedCommandLine p;
    p.options = c;
    return p;
  }

  if (operands.empty()) return Error("which file to import?");
  if (operands.size() > 1) return Error("one input file only ('" + operands[1] + "' is one too many)");
  c.input = operands[0];
  bool stdinInput = c.input == "-";

  if (format) {
    std::string f = Lower(*format);
    if (f == "csv")
      c.read.format = Format::kCsv;
    else if (f == "tsv")
      c.read.format = Format::kTsv;
    else if (f == "json")
      c.read.format = Format::kJson;
    else if (f == "vcard" || f == "vcf")
      c.read.format = Format::kVCard;
    else if (f == "ldif")
      c.read.format = Format::kLdif;
    else
      return Error("unknown format '" + *format + "' (csv, tsv, json, vcard or ldif)");
  } else if (stdinInput) {
    return Error("standard input needs --format");
  } else if (std::optional<Format> f = FormatOfName(c.input)) {
    c.read.format = *f;
  } else {
    return Error("cannot tell the format of '" + c.input + "' from its name; give --format");
  }
  bool table = c.read.format == Format::kCsv || c.read.format == Format::kTsv;

  if (encoding) {
    std::string e = Lower(*encoding);
    if (e == "utf-8" || e == "utf8")
      c.read.encoding = Encoding::kUtf8;
    else if (e == "cp437" || e == "ibm437" || e == "437")
      c.read.encoding = Encoding::kCp437;
    else if (e == "windows-1252" || e == "cp1252" || e == "latin1" || e == "latin-1" || e == "iso-8859-1")
      c.read.encoding = Encoding::kWindows1252;
    else if (CharsetKnown(*encoding))
      c.read.encoding = Encoding::kOther, c.read.charset = *encoding;
    else
      return Error("unknown encoding '" + *encoding + "' (utf-8, windows-1252, cp437 or a name iconv knows)");
  }
  if (c.read.format == Format::kJson && c.read.encoding != Encoding::kUtf8)
    return Error("JSON is read in UTF-8 only");

  if (header) {
    if (!table) return Error("--header and --no-header are for CSV and TSV");
    c.read.header = header;
  }
  if (contacts) {
    if (c.read.format != Format::kCsv && c.read.format != Format::kTsv)
      return Error("--contacts and --no-contacts are for CSV and TSV");
    if (*contacts && c.read.header == false)
      return Error("--contacts needs the header row (not --no-header)");
    c.read.contacts = contacts;
    if (*contacts && c.read.format == Format::kTsv && !c.read.header) c.read.header = true;
  }
  if (columns) {
    if (!table) return Error("--columns is for CSV and TSV");
    if (c.read.header == false) return Error("--columns picks columns by header name: not with --no-header");
    if (contacts) return Error("--columns and --contacts/--no-contacts do not go together");
    std::string_view rest = *columns;
    for (;;) {
      std::size_t comma = rest.find(',');
      std::string_view name = rest.substr(0, comma);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (name.empty()) return Error("--columns: an empty column name in '" + *columns + "'");
      c.read.columns.emplace_back(name);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (c.read.columns.size() > 10)
      return Error("--columns: at most ten columns (" + std::to_string(c.read.columns.size()) + " given)");
    if (c.read.format == Format::kTsv && !c.read.header) c.read.header = true;
  }
  if (delimiter) {
    if (!table) return Error("--delimiter is for CSV and TSV");
    std::string d = *delimiter;
    if (Lower(d) == "tab" || d == "\\t") d = "\t";
    if (d.size() != 1 || static_cast<unsigned char>(d[0]) >= 0x80)
      return Error("the delimiter must be one ASCII character, not '" + *delimiter + "'");
    if (d[0] == '"' || d[0] == '\r' || d[0] == '\n')
      return Error("the delimiter cannot be a quote or a line end");
    c.read.delimiter = d[0];
  }

  if (output) {
    if (output->empty()) return Error("-o needs a file name");
    c.output = *output;
  } else if (stdinInput) {
    return Error("standard input needs -o");
  } else {
    c.output = DefaultOutputName(c.input);
  }
  if (!stdinInput && c.output == c.input)
    return Error("the output would replace the input '" + c.input + "'; give -o");

  ParsedCommandLine p;
  p.options = c;
  return p;
}

}  // namespace orbdex::formats
