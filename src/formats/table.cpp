// CSV (RFC 4180, with the leniency of spreadsheet programs) and TSV (one
// record per line, values separated by TAB, no quoting: what orbdex-export
// writes by default).

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/contact.h"
#include "formats/contact_columns.h"
#include "formats/readers.h"
#include "platform/byte_scan.h"
#include "platform/cp437.h"
#include "platform/shown.h"

namespace orbdex::formats::detail {
namespace {

constexpr const char* kPastTenth = "columns past the tenth";
constexpr std::size_t kCellsMax = 1024;      // columns a header row may name
constexpr std::size_t kCellBytesMax = 4096;  // of a cell's text kept to be converted

// Google puts several items of a kind in one cell between these.
constexpr std::string_view kItemSeparator = " ::: ";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::vector<std::string_view> SplitItems(std::string_view cell) {
  std::vector<std::string_view> items;
  for (;;) {
    std::size_t at = cell.find(kItemSeparator);
    items.push_back(cell.substr(0, at));
    if (at == std::string_view::npos) break;
    cell.remove_prefix(at + kItemSeparator.size());
  }
  return items;
}

// The delimiter of a CSV file: of comma, semicolon and TAB, the one found
// most often outside quotes in the first line (comma on a tie). Only the
// first 64 KiB are looked at, so a huge first line is never held.
char GuessDelimiter(Input& in) {
  std::string_view head = in.Ahead(Input::kAheadMax);
  int comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (char c : head) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\r' || c == '\n') break;
    comma += c == ',';
    semicolon += c == ';';
    tab += c == '\t';
  }
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma && tab > semicolon) return '\t';
  return ',';
}

class TableReader {
 public:
  TableReader(Input& in, Context& cx)
      : in_(in),
        cx_(cx),
        csv_(cx.options.format == Format::kCsv),
        header_(cx.options.header.value_or(csv_)),
        bulk_(cx.options.bulk),
        decoder_(cx.charset),
        builder_(cx.converter) {}

  void Read() {
    if (cx_.charset.kind == Charset::kUtf8) in_.SkipBom();
    if (!cx_.options.columns.empty() && !header_)
      throw MalformedInput{1, "choosing columns by name needs a header row"};
    if (cx_.options.contacts == true && !header_)
      throw MalformedInput{1, "reading a contact list needs a header row"};
    delimiter_ = cx_.options.delimiter ? *cx_.options.delimiter : csv_ ? GuessDelimiter(in_) : '\t';
    if (!header_) cx_.Labels(DefaultLabels());
    if (csv_)
      ReadCsv();
    else
      ReadTsv();
    cx_.Labels(DefaultLabels());  // a header-only or empty input
  }

 private:
  void ReadCsv() {
    enum State { kStart, kUnquoted, kQuoted, kQuote } state = kStart;
    long long openedOn = 0;
    for (;;) {
      if (bulk_ && state == kStart && AtRowStart() && PlainLine('"')) continue;
      int b = in_.Get();
      if (b < 0) break;
      if (state == kQuoted) {
        if (b == '"') {
          state = kQuote;
        } else {
          Put(b);
          PutRun('"');
        }
        continue;
      }
      if (state == kQuote && b == '"') {  // a doubled quote
        Put(b);
        state = kQuoted;
        continue;
      }
      if (state == kStart && b == '"') {
        state = kQuoted;
        openedOn = in_.line();
        ++rowBytes_;
        continue;
      }
      if (b == delimiter_) {
        ++rowBytes_;
        EndField();
        state = kStart;
      } else if (b == '\r' || b == '\n') {
        if (b == '\r' && in_.Peek() == '\n') in_.Get();
        EndRow();
        state = kStart;
      } else {
        // Text after a closing quote is kept, as spreadsheets keep it.
        Put(b);
        PutRun(delimiter_);
        state = kUnquoted;
      }
    }
    if (state == kQuoted)
      throw MalformedInput{openedOn, "the quoted value that begins here has no closing quote"};
    EndRow();
  }

  void ReadTsv() {
    for (;;) {
      if (bulk_ && AtRowStart() && PlainLine('\x7F'))
        continue;  // DEL: no byte is refused but for being no text
      int b = in_.Get();
      if (b < 0) break;
      if (b == delimiter_) {
        ++rowBytes_;
        EndField();
      } else if (b == '\n') {
        EndRow();
      } else if (b != '\r' || in_.Peek() != '\n') {
        Put(b);
        PutRun(delimiter_);
      }
    }
    EndRow();
  }

  bool AtRowStart() const { return column_ == 0 && rowBytes_ == 0; }

  // Most lines of most files are short values of printable ASCII: such a
  // line, whole in the buffer, becomes its record at once, with nothing to
  // convert, cut or count. Anything else (a quote, a byte outside printable
  // ASCII, a bare CR, an eleventh column, a long value, an empty line, the
  // header row) is left to the byte-by-byte reading.
  bool PlainLine(char refused) {
    if (header_ && !cx_.labelsGiven) return false;
    if (mode_ != Mode::kPosition) return false;
    // Only the first bytes can hold a plain line's end: past them nothing
    // is looked at, and the buffer is topped up only when fewer are there.
    constexpr std::size_t kLook = kPlainLineMax + 2;
    std::string_view buffered = in_.Buffered();
    if (buffered.size() < kLook) buffered = in_.Refill();
    const char* nl =
        static_cast<const char*>(std::memchr(buffered.data(), '\n', std::min(buffered.size(), kLook)));
    if (!nl) return false;
    const char* b = buffered.data();
    const char* e = nl > b && nl[-1] == '\r' ? nl - 1 : nl;
    if (e == b || static_cast<std::size_t>(e - b) > kPlainLineMax) return false;
    const int seps = PlainSeparators(b, e, delimiter_, kFields - 1, kValueMax);
    if (seps < 0) return false;
    // Checked and copied in one pass, each delimiter written as the
    // separator; the values missing at the end are empty.
    const std::size_t n = static_cast<std::size_t>(e - b),
                      missing = static_cast<std::size_t>(kFields - 1 - seps);
    if (!CopyPlain(b, e, delimiter_, kSeparatorByte, refused, refused, scratch_.data())) return false;
    std::memset(scratch_.data() + n, kSeparatorByte, missing);
    cx_.RecordLine(std::string_view(scratch_.data(), n + missing));
    in_.PassLine(static_cast<std::size_t>(nl + 1 - b));
    return true;
  }

  // After a character of a value: the printable ASCII that follows in the
  // buffer, up to `stop`, put at once.
  void PutRun(char stop) {
    if (!bulk_ || decoder_.pending()) return;
    const std::size_t n = in_.AsciiRun(stop, stop);
    if (n == 0) return;
    if (rowBytes_ == 0) rowLine_ = in_.line();
    rowBytes_ += static_cast<long long>(n);
    std::string_view run = in_.Buffered().substr(0, n);
    if (Raw()) {
      if (cell_.size() + n <= kCellBytesMax)
        cell_.append(run);
      else
        cellOverflow_ = true;
      if (mode_ == Mode::kPosition && column_ < kFields) builder_.PutAscii(run);
      if (mode_ == Mode::kPosition && column_ >= kFields) droppedText_ = true;
    } else if (column_ < kFields) {
      builder_.PutAscii(run);
    } else {
      droppedText_ = true;
    }
    in_.Pass(n);
  }

  // Whether the row's cells are kept as text (the header row, and every row
  // read by column names) rather than converted as they come.
  bool Raw() const { return (header_ && !cx_.labelsGiven) || mode_ != Mode::kPosition; }

  void Put(int b) {
    if (rowBytes_ == 0) rowLine_ = in_.line();
    ++rowBytes_;
    std::int32_t c = decoder_.Feed(static_cast<unsigned char>(b));
    if (c == Decoder::kInvalid) in_.Fail(cx_.invalidMessage);
    if (c < 0) return;
    if (Raw()) {
      if (cell_.size() + 4 <= kCellBytesMax)
        AppendUtf8(static_cast<char32_t>(c), &cell_);
      else
        cellOverflow_ = true;
      if (mode_ == Mode::kPosition && column_ < kFields) builder_.Put(static_cast<char32_t>(c));
      if (mode_ == Mode::kPosition && column_ >= kFields) droppedText_ = true;
    } else if (column_ < kFields) {
      builder_.Put(static_cast<char32_t>(c));
    } else {
      droppedText_ = true;
    }
  }

  void EndField() {
    if (decoder_.pending()) in_.Fail(cx_.invalidMessage);
    if (Raw()) {
      if (static_cast<std::size_t>(column_) < kCellsMax) {
        if (cells_.size() <= static_cast<std::size_t>(column_)) cells_.resize(column_ + 1);
        cells_[column_].text.swap(cell_);
        cells_[column_].overflow = cellOverflow_;
      } else if (!Trim(cell_).empty()) {
        ++dropped_;
      }
      cell_.clear();
      cellOverflow_ = false;
    }
    if (mode_ == Mode::kPosition) {
      if (column_ < kFields) {
        builder_.TakeInto(row_[column_]);
      } else if (droppedText_) {
        ++dropped_;
      }
    }
    droppedText_ = false;
    ++column_;
  }

  void EndRow() {
    if (rowBytes_ > 0) {  // an empty line is no record
      EndField();
      if (header_ && !cx_.labelsGiven) {
        Header();
      } else if (mode_ == Mode::kContacts) {
        ContactRow();
      } else if (mode_ == Mode::kColumns) {
        ColumnsRow();
      } else {
        for (int k = 0; k < kFields; ++k) CountInto(row_[k], values_[k], cx_.summary);
        cx_.Record(values_);
      }
    }
    if (dropped_ > 0) cx_.Drop(mode_ == Mode::kPosition ? kPastTenth : "columns past the header", dropped_);
    dropped_ = 0;
    for (Piece& p : row_) p.Clear();
    for (std::size_t i = 0; i < static_cast<std::size_t>(column_) && i < cells_.size(); ++i) {
      cells_[i].text.clear();
      cells_[i].overflow = false;
    }
    column_ = 0;
    rowBytes_ = 0;
  }

  // The header row decides how the rows are read: by the columns named on
  // the command line, as a contact list, or by position.
  void Header() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < static_cast<std::size_t>(column_) && i < cells_.size(); ++i)
      names.emplace_back(Trim(cells_[i].text));
    headerCount_ = names.size();
    headerNames_ = names;
    const ReadOptions& o = cx_.options;
    if (!o.columns.empty()) {
      if (o.columns.size() > static_cast<std::size_t>(kFields))
        throw MalformedInput{rowLine_, "at most ten columns can be chosen"};
      std::array<Piece, kFields> labels;
      std::array<const Piece*, kFields> texts{};
      std::string list;
      for (std::size_t k = 0; k < o.columns.size(); ++k) {
        std::string_view want = Trim(o.columns[k]);
        std::size_t found = names.size();
        for (std::size_t i = 0; i < names.size() && found == names.size(); ++i)
          if (SameName(names[i], want)) found = i;
        if (found == names.size())
          throw MalformedInput{rowLine_, "no column named '" + Shown(want) + "' in the header"};
        chosen_.push_back(found);
        labels[k] = Convert(names[found], false, NameMode::kNone);
        texts[k] = &labels[k];
        list += (k ? ", " : "") + Shown(names[found]);
      }
      mode_ = Mode::kColumns;
      dropped_ = 0;
      cx_.summary.reading = "the columns " + list;
      cx_.Labels(MakeLabels(texts, cx_.summary));
      return;
    }
    ContactHeader h = ClassifyContactHeader(names);
    if (o.contacts.value_or(h.recognised)) {
      mode_ = Mode::kContacts;
      dropped_ = 0;
      columns_ = std::move(h.columns);
      cx_.summary.reading = "a contact list (" + (h.recognised ? h.program : "forced") + ")";
      cx_.Labels(VCardLabels());
      return;
    }
    std::array<const Piece*, kFields> texts{};
    for (int k = 0; k < kFields && k < column_; ++k) texts[k] = &row_[k];
    cx_.Labels(MakeLabels(texts, cx_.summary));
  }

  // A cell's text as a piece, as a value is converted.
  Piece Convert(std::string_view utf8, bool overflow, NameMode mode) {
    builder_.SetNameMode(mode);
    Decoder d;
    for (std::size_t i = 0; i < utf8.size();) {
      std::size_t run = 0;
      while (i + run < utf8.size() && static_cast<unsigned char>(utf8[i + run]) >= 0x20 &&
             static_cast<unsigned char>(utf8[i + run]) < 0x7F)
        ++run;
      if (run > 0) {
        builder_.PutAscii(utf8.substr(i, run));
        i += run;
        continue;
      }
      std::int32_t c = d.Feed(static_cast<unsigned char>(utf8[i++]));
      if (c >= 0) builder_.Put(static_cast<char32_t>(c));
    }
    Piece p = builder_.Take();
    builder_.SetNameMode(NameMode::kNone);
    if (overflow) p.more = true;
    return p;
  }

  const std::string& Cell(std::size_t i) const {
    static const std::string kEmpty;
    return i < cells_.size() && i < static_cast<std::size_t>(column_) ? cells_[i].text : kEmpty;
  }

  void ColumnsRow() {
    Values& v = values_;
    for (int k = 0; k < kFields; ++k) {
      if (static_cast<std::size_t>(k) < chosen_.size()) {
        std::size_t i = chosen_[k];
        CountInto(Convert(Cell(i), i < cells_.size() && cells_[i].overflow, NameMode::kNone), v[k],
                  cx_.summary);
      } else {
        v[k].clear();
      }
    }
    long long unchosen = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(column_) && i < cells_.size(); ++i)
      if (std::find(chosen_.begin(), chosen_.end(), i) == chosen_.end() && !Trim(cells_[i].text).empty())
        ++unchosen;
    if (unchosen > 0) cx_.Drop("columns not chosen", unchosen);
    cx_.Record(v);
  }

  // What a row gathers for its contact besides the contact itself.
  struct RowParts {
    std::vector<int> addressGroups;  // the group of each of the contact's addresses
    bool orgTaken = false, titleTaken = false, deptTaken = false;
    Piece dept, birthday[3];
  };

  void ContactRow() {
    Contact& c = contact_;
    c.Clear();
    RowParts parts;
    for (std::size_t i = 0; i < static_cast<std::size_t>(column_) && i < cells_.size(); ++i)
      if (!Trim(cells_[i].text).empty())
        ContactCell(i, i < columns_.size() ? columns_[i] : ContactColumn{}, parts);
    Join(c.org, parts.dept, ", ");
    if (c.bday.empty())
      for (const Piece& p : parts.birthday) Join(c.bday, p, "-");
    EmitContact(c, cx_, "line " + std::to_string(rowLine_));
  }

  // Cell `i`, which holds text, of the column `col`, into the contact.
  void ContactCell(std::size_t i, const ContactColumn& col, RowParts& parts) {
    Contact& c = contact_;
    switch (col.role) {
      case Role::kNone: cx_.Drop(CountedName(i)); return;
      case Role::kNoPlace: cx_.NoPlace(CountedName(i)); return;
      case Role::kLabel: return;  // read beside its items
      case Role::kPhone:
      case Role::kEmail:
      case Role::kWeb: Items(i, col, c); return;
      case Role::kOrg: Once(i, &parts.orgTaken, c.org); return;
      case Role::kDepartment: Once(i, &parts.deptTaken, parts.dept); return;
      case Role::kTitle: Once(i, &parts.titleTaken, c.title); return;
      default: break;
    }
    if (Piece* part = AddressPartOf(col, parts)) {
      Join(*part, Convert(cells_[i].text, cells_[i].overflow, NameMode::kNone), ", ");
      return;
    }
    First(i, FirstPieceOf(col.role, parts), NameModeOf(col.role));
  }

  static NameMode NameModeOf(Role role) {
    switch (role) {
      case Role::kFullName: return NameMode::kWhole;
      case Role::kGiven:
      case Role::kMiddle:
      case Role::kFamily:
      case Role::kReadingFull:
      case Role::kReadingGiven:
      case Role::kReadingMiddle:
      case Role::kReadingFamily: return NameMode::kPart;
      default: return NameMode::kNone;
    }
  }

  // The column's name, only when something is counted under it.
  std::string CountedName(std::size_t i) const {
    return i < headerCount_ ? HeaderName(i) : std::string("columns past the header");
  }

  // The first text of a kind is kept; a second is dropped.
  void First(std::size_t i, Piece& to, NameMode mode) {
    if (to.empty())
      to = Convert(cells_[i].text, cells_[i].overflow, mode);
    else
      cx_.Drop(CountedName(i));
  }

  // The same where the first cell of the kind counts, whatever it holds.
  void Once(std::size_t i, bool* taken, Piece& to) {
    if (*taken) {
      cx_.Drop(CountedName(i));
      return;
    }
    *taken = true;
    to = Convert(cells_[i].text, cells_[i].overflow, NameMode::kNone);
  }

  // The part of an address the column holds, in the address of its group;
  // null for a column of no address.
  Piece* AddressPartOf(const ContactColumn& col, RowParts& parts) {
    Piece ContactAddress::*part = nullptr;
    switch (col.role) {
      case Role::kExtended: part = &ContactAddress::extended; break;
      case Role::kStreet: part = &ContactAddress::street; break;
      case Role::kPoBox: part = &ContactAddress::poBox; break;
      case Role::kLocality: part = &ContactAddress::locality; break;
      case Role::kRegion: part = &ContactAddress::region; break;
      case Role::kPostalCode: part = &ContactAddress::postalCode; break;
      case Role::kCountry: part = &ContactAddress::country; break;
      case Role::kFormatted: part = &ContactAddress::formatted; break;
      default: return nullptr;
    }
    std::vector<int>& groups = parts.addressGroups;
    std::size_t a = 0;
    while (a < groups.size() && groups[a] != col.group) ++a;
    if (a == groups.size()) {
      groups.push_back(col.group);
      contact_.addresses.emplace_back();
    }
    return &(contact_.addresses[a].*part);
  }

  // The piece of the contact (or of the row) a name, the note or the
  // birthday goes to.
  Piece& FirstPieceOf(Role role, RowParts& parts) {
    Contact& c = contact_;
    switch (role) {
      case Role::kFullName: return c.fullName;
      case Role::kGiven: return c.given;
      case Role::kMiddle: return c.middle;
      case Role::kFamily: return c.family;
      case Role::kReadingFull: return c.readingFamily;
      case Role::kReadingGiven: return c.readingGiven;
      case Role::kReadingMiddle: return c.readingMiddle;
      case Role::kReadingFamily: return c.readingFamily;
      case Role::kNote: return c.note;
      case Role::kBirthday: return c.bday;
      case Role::kBirthYear: return parts.birthday[0];
      case Role::kBirthMonth: return parts.birthday[1];
      default: return parts.birthday[2];  // kBirthDay: no other role is left
    }
  }

  std::string HeaderName(std::size_t i) const {
    std::string n = i < headerNames_.size() ? headerNames_[i] : std::string();
    return n.empty() ? "column " + std::to_string(i + 1) : n;
  }

  // The items of a phone, e-mail or web column: Google's several in one
  // cell, the one its label marks with "* " first.
  void Items(std::size_t i, const ContactColumn& col, Contact& c) {
    std::vector<std::string_view> labels;
    if (col.group > 0)
      for (std::size_t j = 0; j < columns_.size(); ++j)
        if (columns_[j].role == Role::kLabel && columns_[j].labelOf == col.role &&
            columns_[j].group == col.group)
          labels = SplitItems(Cell(j));
    std::vector<std::string_view> items = SplitItems(cells_[i].text);
    auto& to = col.role == Role::kPhone ? c.phones : col.role == Role::kEmail ? c.emails : c.webs;
    const char* what = col.role == Role::kPhone ? "Phone" : col.role == Role::kEmail ? "E-mail" : "Web";
    for (std::size_t k = 0; k < items.size(); ++k) {
      bool preferred = col.preferred || (k < labels.size() && Trim(labels[k]).substr(0, 1) == "*");
      bool overflow = cells_[i].overflow && k + 1 == items.size();
      c.Add(to, Convert(Trim(items[k]), overflow, NameMode::kNone), preferred, cx_, what);
    }
  }

  enum class Mode { kPosition, kContacts, kColumns };
  struct CellText {
    std::string text;  // UTF-8, at most kCellBytesMax bytes
    bool overflow = false;
  };

  Input& in_;
  Context& cx_;
  Mode mode_ = Mode::kPosition;
  std::vector<CellText> cells_;  // the row's cells while they are kept as text
  std::string cell_;
  bool cellOverflow_ = false;
  long long rowLine_ = 1;
  std::size_t headerCount_ = 0;
  std::vector<std::string> headerNames_;
  std::vector<ContactColumn> columns_;
  std::vector<std::size_t> chosen_;
  Contact contact_;
  bool csv_;
  bool header_;
  bool bulk_;
  char delimiter_ = ',';
  Decoder decoder_;
  ValueBuilder builder_;
  std::array<Piece, kFields> row_;
  Values values_;  // the row's values, their room kept from row to row
  int column_ = 0;
  long long rowBytes_ = 0;
  bool droppedText_ = false;
  long long dropped_ = 0;  // values past the tenth in this row
  // A plain line as its record line.
  static constexpr std::size_t kPlainLineMax = kFields * (kValueMax + 1);
  std::array<char, kPlainLineMax + kFields> scratch_;
};

}  // namespace

void ReadTable(Input& in, Context& cx) {
  TableReader(in, cx).Read();
}

}  // namespace orbdex::formats::detail
