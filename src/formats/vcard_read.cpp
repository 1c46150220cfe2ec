// vCard 2.1, 3.0 and 4.0: one record per card, on the contact table.
// Content lines are unfolded as they are read and values are decoded on
// the fly (quoted-printable, CHARSET through iconv, backslash escapes), so
// no line is ever held whole. A byte sequence that is no character of its
// charset is a "?", counted: a phone's stray byte never costs the file.

#include <array>
#include <unordered_map>
#include <vector>

#include "formats/contact.h"
#include "formats/readers.h"
#include "platform/byte_scan_more.h"
#include "platform/shown.h"

namespace orbdex::formats::detail {
namespace {

constexpr int kEol = -1;
constexpr std::size_t kHeadMax = 1024;  // bytes of a name and its parameters looked at
constexpr int kParts = 8;

std::string Upper(std::string_view s) {
  std::string u(s);
  // What is no small letter stays as it is in every locale: the C library
  // is asked only about the rest.
  for (char& c : u)
    if (unsigned char b = static_cast<unsigned char>(c); (b >= 'a' && b <= 'z') || b >= 0x80)
      c = static_cast<char>(std::toupper(b));
  return u;
}

int Hex(int b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

// The bytes of one content line, unfolded: a line break followed by a blank
// or TAB goes on with the next line (vCard 2.1 keeps that blank).
class ContentLines {
 public:
  explicit ContentLines(Input& in) : in_(in) {}

  bool Start() {
    atEol_ = false;
    return in_.Peek() >= 0;
  }
  int Next() {
    if (atEol_) return kEol;
    for (;;) {
      int b = in_.Get();
      if (b < 0) break;
      if (b != '\r' && b != '\n') return b;
      if (b == '\r' && in_.Peek() == '\n') in_.Get();
      int after = in_.Peek();
      if (after != ' ' && after != '\t') break;
      in_.Get();
      if (keepFoldBlank) return after;
    }
    atEol_ = true;
    return kEol;
  }
  // After a quoted-printable soft line break: the value goes on.
  void Continue() { atEol_ = false; }
  // The printable ASCII bytes that come next in the line, other than
  // `stopA` and `stopB`, as far as they are buffered (none at the line's
  // end): they hold no line break, so they are the line's bytes as they
  // stand. Pass takes `n` of them.
  std::string_view AsciiRun(char stopA, char stopB) {
    if (atEol_) return {};
    std::string_view v = in_.Buffered();
    return v.substr(0, PlainAsciiLength(v.data(), v.data() + v.size(), stopA, stopB));
  }
  void Pass(std::size_t n) { in_.Pass(n); }

  bool keepFoldBlank = false;

 private:
  Input& in_;
  bool atEol_ = false;
};

struct Head {
  std::string name;  // upper case, without a group prefix
  bool colon = false;
  bool blank = true;  // the line holds nothing but blanks
  bool quotedPrintable = false;
  bool preferred = false;  // TYPE=pref, PREF=1, or vCard 2.1's bare PREF
  bool irmcName = false;   // SOUND;X-IRMC-N: the reading of the name
  const Charset* charset = nullptr;
  std::string unknownCharset;  // a CHARSET iconv does not know
};

// Room for reading heads, kept from one to the next.
struct HeadRoom {
  std::string text;
  std::vector<std::string_view> parts;
};

// The name and parameters as they stand, up to the colon outside quotes,
// into `text` (their first kHeadMax bytes); `h` learns whether there is a
// colon and whether the line holds anything but blanks.
void ReadHeadText(ContentLines& lines, bool bulk, std::string& text, Head& h) {
  text.clear();
  bool quoted = false;
  for (int b;;) {
    // A run of plain bytes at once; the rest one by one.
    if (std::string_view run = bulk ? lines.AsciiRun(':', '"') : std::string_view(); !run.empty()) {
      if (h.blank && run.find_first_not_of(' ') != std::string_view::npos) h.blank = false;
      if (text.size() < kHeadMax) text.append(run.substr(0, kHeadMax - text.size()));
      lines.Pass(run.size());
      continue;
    }
    if ((b = lines.Next()) == kEol) return;
    if (b != ' ' && b != '\t') h.blank = false;
    if (b == '"') quoted = !quoted;
    if (b == ':' && !quoted) {
      h.colon = true;
      return;
    }
    if (text.size() < kHeadMax) text.push_back(static_cast<char>(b));
  }
}

// The name and its parameters: `text` split at the semicolons outside
// quotes.
void SplitHead(std::string_view text, std::vector<std::string_view>& parts) {
  parts.clear();
  bool quoted = false;
  for (std::size_t i = 0, from = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (text[i] == ';' && !quoted)) {
      parts.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
}

// TYPE's list of types (or a bare parameter, vCard 2.1's way): the two
// that matter here.
void Types(std::string_view value, Head& h) {
  for (std::size_t from = 0; from <= value.size();) {
    std::size_t comma = std::min(value.find(',', from), value.size());
    std::string_view t = value.substr(from, comma - from);
    if (t == "PREF") h.preferred = true;
    if (t == "X-IRMC-N") h.irmcName = true;
    from = comma + 1;
  }
}

// One parameter, "KEY=VALUE" or bare; `charset` is the file's.
void Parameter(std::string_view p, const Charset& charset, Context& cx, Head& h) {
  std::size_t eq = p.find('=');
  std::string key = Upper(p.substr(0, eq));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  std::string value = eq == std::string_view::npos ? key : Upper(p.substr(eq + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  if (value == "QUOTED-PRINTABLE" && (key == "ENCODING" || eq == std::string_view::npos)) {
    h.quotedPrintable = true;
  } else if (key == "CHARSET") {
    h.charset = cx.charsets.Named(value);
    if (!h.charset) {
      h.unknownCharset = std::string(p.substr(eq + 1));
      h.charset = &charset;
    }
  } else if (key == "PREF") {
    h.preferred = eq == std::string_view::npos || value == "1";
  } else if (key == "TYPE" || eq == std::string_view::npos) {
    Types(value, h);
  }
}

// The name and parameters, up to the colon outside quotes.
Head ReadHead(ContentLines& lines, const Charset& charset, Context& cx, HeadRoom& room) {
  Head h;
  h.charset = &charset;
  ReadHeadText(lines, cx.options.bulk, room.text, h);
  std::vector<std::string_view>& parts = room.parts;
  SplitHead(room.text, parts);
  std::string_view name = parts.empty() ? std::string_view() : parts[0];
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  h.name = Upper(name);
  for (std::size_t i = 1; i < parts.size(); ++i) Parameter(parts[i], charset, cx, h);
  // Text that came in as UTF-16 or UTF-32 is UTF-8 by now; only bytes a
  // quoted-printable value spells out are still in their CHARSET.
  if (!cx.transcodedFrom.empty() && !h.quotedPrintable) h.charset = &cx.charset;
  return h;
}

// The value's bytes, quoted-printable decoded when the property says so.
class ValueBytes {
 public:
  ValueBytes(ContentLines& lines, bool quotedPrintable) : lines_(lines), qp_(quotedPrintable) {}

  int Next() {
    for (;;) {
      if (queued_ > 0) return queue_[--queued_];
      int b = lines_.Next();
      if (!qp_ || b != '=') return b;
      int h1 = lines_.Next();
      if (h1 == kEol) {  // a soft line break
        lines_.Continue();
        continue;
      }
      int h2 = lines_.Next();
      if (Hex(h1) >= 0 && Hex(h2) >= 0) return Hex(h1) * 16 + Hex(h2);
      // Not an escape: the bytes as they are.
      queue_[queued_++] = h2;
      queue_[queued_++] = h1;
      return b;
    }
  }

 private:
  ContentLines& lines_;
  bool qp_;
  int queue_[2];
  int queued_ = 0;
};

using Parts = std::array<Piece, kParts>;

struct Card {
  Contact contact;
  bool haveN = false, haveAdr = false, haveOrg = false, haveTitle = false;
  bool haveNote = false, haveBday = false, haveReading = false;
  long long labels = 0;  // LABEL properties: the address as one text
};

bool AnyText(const Parts& parts) {
  for (const Piece& p : parts)
    if (!p.empty()) return true;
  return false;
}

// What a DataFile has no place for by nature: pictures, sounds, keys, and
// what the address book keeps for itself.
bool NoPlaceFor(std::string_view n) {
  static const char* const kNames[] = {"PHOTO", "LOGO",        "SOUND",   "KEY",          "UID",
                                       "REV",   "PRODID",      "VERSION", "CLIENTPIDMAP", "SOURCE",
                                       "KIND",  "XML",         "NAME",    "PROFILE",      "MAILER",
                                       "CLASS", "SORT-STRING", "TZ",      "GEO"};
  if (n.size() > 2 && n[0] == 'X' && n[1] == '-') return true;
  for (const char* k : kNames)
    if (n == k) return true;
  return false;
}

class VCardReader {
 public:
  VCardReader(Input& in, Context& cx) : in_(in), cx_(cx), lines_(in), builder_(cx.converter) {}

  void Read() {
    if (cx_.charset.kind == Charset::kUtf8) in_.SkipBom();
    cx_.Labels(VCardLabels());
    bool inCard = false;
    int nested = 0;  // cards inside a card (a vCard 2.1 AGENT)
    long long began = 0, cards = 0;
    while (lines_.Start()) {
      long long line = in_.nextLine();
      Head h = ReadHead(lines_, cx_.charset, cx_, headRoom_);
      if (!h.colon) {
        // A line without a colon inside a card is passed over: vCard 2.1
        // writers put base64 data on lines of their own.
        if (!inCard && !h.blank) throw MalformedInput{line, "expected BEGIN:VCARD"};
        continue;
      }
      if (!h.unknownCharset.empty())
        throw MalformedInput{line, "the charset '" + Shown(h.unknownCharset) + "' is not one iconv knows"};
      // Names compared by their length first (a std::string's == with a
      // literal compares the bytes first).
      const std::string_view name = h.name;
      if (name == std::string_view("BEGIN") || name == std::string_view("END")) {
        bool card = std::string_view(Upper(Short(h))) == std::string_view("VCARD");
        if (name == std::string_view("BEGIN") && card) {
          if (inCard) {
            ++nested;
          } else {
            inCard = true;
            began = line;
            ++cards;
            card_ = Card{};
            lines_.keepFoldBlank = false;
          }
          continue;
        }
        if (!inCard) throw MalformedInput{line, "expected BEGIN:VCARD"};
        if (card && nested > 0) {
          --nested;
        } else if (card) {
          inCard = false;
          EndCard("card " + std::to_string(cards) + ", line " + std::to_string(began));
        }
        continue;
      }
      if (!inCard) throw MalformedInput{line, "expected BEGIN:VCARD"};
      if (nested > 0) {
        ReadValue(h, false, nullptr);
      } else {
        Property(h);
      }
    }
    if (inCard) throw MalformedInput{began, "the card that begins here has no END:VCARD"};
  }

 private:
  // A property of a card, by the handler of its name.
  void Property(const Head& h) {
    using Handler = void (VCardReader::*)(const Head&, Parts&);
    static const std::unordered_map<std::string_view, Handler> kHandlers = {
        {"VERSION", &VCardReader::Version},
        {"FN", &VCardReader::FullName},
        {"N", &VCardReader::Name},
        {"X-PHONETIC-FIRST-NAME", &VCardReader::Phonetic},
        {"X-PHONETIC-MIDDLE-NAME", &VCardReader::Phonetic},
        {"X-PHONETIC-LAST-NAME", &VCardReader::Phonetic},
        {"SOUND", &VCardReader::Sound},
        {"TEL", &VCardReader::Item},
        {"EMAIL", &VCardReader::Item},
        {"URL", &VCardReader::Item},
        {"ADR", &VCardReader::Address},
        {"LABEL", &VCardReader::Label},
        {"ORG", &VCardReader::Org},
        {"TITLE", &VCardReader::Single},
        {"NOTE", &VCardReader::Single},
        {"BDAY", &VCardReader::Single},
    };
    // The same room for the parts of every property.
    Parts& parts = parts_;
    for (Piece& part : parts) part.Clear();
    const auto found = kHandlers.find(h.name);
    (this->*(found == kHandlers.end() ? &VCardReader::Other : found->second))(h, parts);
    builder_.SetNameMode(NameMode::kNone);
  }

  void Version(const Head& h, Parts&) {
    lines_.keepFoldBlank = std::string_view(Short(h)) == std::string_view("2.1");
  }

  void FullName(const Head& h, Parts& parts) {
    builder_.SetNameMode(NameMode::kWhole);
    ReadValue(h, false, &parts);
    First(card_.contact.fullName, parts[0], "FN");
  }

  void Name(const Head& h, Parts& parts) {
    Contact& p = card_.contact;
    builder_.SetNameMode(NameMode::kPart);
    ReadValue(h, true, &parts);
    if (!card_.haveN) {
      card_.haveN = true;
      p.family = parts[0];
      p.given = parts[1];
      p.middle = parts[2];  // the prefix and suffix stand in FN where a card wants them
    } else if (AnyText(parts)) {
      cx_.Drop(h.name);
    }
  }

  // The reading of a name, part by part (Apple's X-PHONETIC-*).
  void Phonetic(const Head& h, Parts& parts) {
    Contact& p = card_.contact;
    const std::string_view n = h.name;
    builder_.SetNameMode(NameMode::kPart);
    ReadValue(h, false, &parts);
    First(n == "X-PHONETIC-FIRST-NAME"  ? p.readingGiven
          : n == "X-PHONETIC-LAST-NAME" ? p.readingFamily
                                        : p.readingMiddle,
          parts[0], h.name.c_str());
  }

  // SOUND;X-IRMC-N: the reading of the name, as a structured value; any
  // other sound has no place.
  void Sound(const Head& h, Parts& parts) {
    if (!h.irmcName) return Other(h, parts);
    Contact& p = card_.contact;
    builder_.SetNameMode(NameMode::kPart);
    ReadValue(h, true, &parts);
    First(p.readingFamily, parts[0], "SOUND");
    First(p.readingGiven, parts[1], "SOUND");
  }

  // TEL, EMAIL and URL.
  void Item(const Head& h, Parts& parts) {
    Contact& p = card_.contact;
    const std::string_view n = h.name;
    ReadValue(h, false, &parts);
    Piece& v = parts[0];
    if (n == "TEL") StripPrefix(v, "tel:");  // vCard 4.0's URI form
    if (n == "EMAIL") StripPrefix(v, "mailto:");
    p.Add(n == "TEL" ? p.phones : n == "EMAIL" ? p.emails : p.webs, v, h.preferred, cx_, n);
  }

  void Address(const Head& h, Parts& parts) {
    Contact& p = card_.contact;
    ReadValue(h, true, &parts);
    if (!AnyText(parts)) return;
    // Post office box; extended address; street; locality; region;
    // postal code; country.
    ContactAddress a;
    a.extended = parts[1];
    a.street = parts[2];
    a.locality = parts[3];
    a.region = parts[4];
    a.postalCode = parts[5];
    a.country = parts[6];
    a.poBox = parts[0];
    // A preferred address comes first; the others after it are dropped.
    if (h.preferred && !preferredAdr_) {
      p.addresses.insert(p.addresses.begin(), std::move(a));
    } else if (p.addresses.size() < Contact::kItemsMax) {
      p.addresses.push_back(std::move(a));
    } else {
      cx_.Drop("ADR");
    }
    preferredAdr_ = preferredAdr_ || h.preferred;
    card_.haveAdr = true;
  }

  void Label(const Head& h, Parts& parts) {
    ReadValue(h, false, &parts);
    if (!parts[0].empty()) ++card_.labels;
  }

  void Org(const Head& h, Parts& parts) {
    ReadValue(h, true, &parts);
    if (card_.haveOrg) {
      if (AnyText(parts)) cx_.Drop(h.name);
      return;
    }
    card_.haveOrg = true;
    for (const Piece& unit : parts) Join(card_.contact.org, unit, ", ");
  }

  // TITLE, NOTE and BDAY: the first of each is kept.
  void Single(const Head& h, Parts& parts) {
    Card& c = card_;
    const std::string_view n = h.name;
    ReadValue(h, false, &parts);
    bool& have = n == "TITLE" ? c.haveTitle : n == "NOTE" ? c.haveNote : c.haveBday;
    Piece& to = n == "TITLE" ? c.contact.title : n == "NOTE" ? c.contact.note : c.contact.bday;
    if (!have) {
      have = true;
      to = parts[0];
    } else if (!parts[0].empty()) {
      cx_.Drop(n);
    }
  }

  // A property a DataFile has no place for (counted as such) or that is
  // dropped, counted by its name.
  void Other(const Head& h, Parts&) {
    const std::string_view n = h.name;
    ReadValue(h, false, nullptr);
    std::string name;
    for (char ch : n) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' ? ch : '?');
    if (name.empty()) name = "(no name)";
    if (NoPlaceFor(n))
      cx_.NoPlace(name);
    else
      cx_.Drop(name);
  }

  void First(Piece& to, const Piece& p, const char* name) {
    if (to.empty())
      to = p;
    else if (!p.empty())
      cx_.Drop(name);
  }

  void EndCard(const std::string& where) {
    // LABEL is the address written out; beside an ADR it holds nothing more.
    if (card_.labels > 0) {
      if (card_.haveAdr)
        cx_.NoPlace("LABEL", card_.labels);
      else
        cx_.Drop("LABEL", card_.labels);
    }
    preferredAdr_ = false;
    EmitContact(card_.contact, cx_, where);
  }

  // A short value (BEGIN, END, VERSION) as its bytes.
  std::string Short(const Head& h) {
    Parts parts;
    ReadValue(h, false, &parts);
    std::string_view v = parts[0].bytes;
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    return std::string(v);
  }

  // Where a value being read stands: into `parts` (null: only passed
  // over), in which component, and after a backslash or not.
  struct ValueState {
    Parts* parts;
    bool structured;
    bool escape = false;
    int part = 0;
  };

  void PutChar(const ValueState& v, char32_t ch) {
    if (v.parts) builder_.Put(ch);
  }
  void EndPart(const ValueState& v) {
    if (!v.parts) return;
    builder_.TakeInto(taken_);
    Join((*v.parts)[std::min(v.part, kParts - 1)], taken_, ", ");
  }
  void Invalid(const ValueState& v) {
    if (!v.parts) return;
    ++cx_.summary.invalid;
    builder_.PutAscii("?");
  }
  // A decoded character of the value: an escape's, a component's end, or
  // itself.
  void Character(ValueState& v, std::int32_t c) {
    if (v.escape) {
      v.escape = false;
      if (c == 'n' || c == 'N') {
        PutChar(v, '\n');
      } else if (c == ',' || c == ';' || c == '\\' || c == ':') {
        PutChar(v, static_cast<char32_t>(c));
      } else {  // not an escape: kept as it is
        PutChar(v, '\\');
        PutChar(v, static_cast<char32_t>(c));
      }
    } else if (c == '\\') {
      v.escape = true;
    } else if (c == ';' && v.structured) {
      EndPart(v);
      ++v.part;
    } else {
      PutChar(v, static_cast<char32_t>(c));
    }
  }

  // Reads the value to the end of its line into `parts` (components split
  // at unescaped semicolons when `structured`; past the eighth they join
  // the eighth), or only passes over it when `parts` is null. A byte
  // sequence that is no character of its charset is a "?", counted.
  void ReadValue(const Head& h, bool structured, Parts* parts) {
    ValueBytes bytes(lines_, h.quotedPrintable);
    Decoder decoder(*h.charset);
    ValueState v{parts, structured};
    // Where printable ASCII bytes are their characters, a run of them that
    // holds nothing to decode or split at goes to the value at once.
    const bool runs = cx_.options.bulk && parts && !h.quotedPrintable && h.charset->kind != Charset::kIconv;
    for (int b;;) {
      if (runs && !v.escape && !decoder.pending()) {
        if (std::string_view run = lines_.AsciiRun('\\', structured ? ';' : '\\'); !run.empty()) {
          builder_.PutAscii(run);
          lines_.Pass(run.size());
          continue;
        }
      }
      if ((b = bytes.Next()) == kEol) break;
      for (std::int32_t c = decoder.Feed(static_cast<unsigned char>(b)); c != Decoder::kNeedMore;
           c = decoder.Next()) {
        if (c == Decoder::kInvalid)
          Invalid(v);
        else
          Character(v, c);
      }
    }
    if (decoder.pending()) Invalid(v);
    if (v.escape) PutChar(v, '\\');
    EndPart(v);
  }

  Input& in_;
  Context& cx_;
  ContentLines lines_;
  ValueBuilder builder_;
  HeadRoom headRoom_;
  Parts parts_;
  Piece taken_;  // a part as the builder hands it over
  Card card_;
  bool preferredAdr_ = false;
};

}  // namespace

void ReadVCards(Input& in, Context& cx) {
  VCardReader(in, cx).Read();
}

}  // namespace orbdex::formats::detail
