// vCard 2.1, 3.0 and 4.0: one record per card. Content lines are unfolded
// as they are read and values are decoded on the fly (quoted-printable,
// CHARSET, backslash escapes), so no line is ever held whole.

#include <array>
#include <vector>

#include "formats/readers.h"

namespace orbdex::formats::detail {
namespace {

constexpr int kEol = -1;
constexpr std::size_t kHeadMax = 1024;  // bytes of a name and its parameters looked at
constexpr int kParts = 8;

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
  Charset charset;
};

// The name and parameters, up to the colon outside quotes.
Head ReadHead(ContentLines& lines, Charset charset) {
  Head h;
  h.charset = charset;
  std::string text;
  bool quoted = false;
  for (int b; (b = lines.Next()) != kEol;) {
    if (b != ' ' && b != '\t') h.blank = false;
    if (b == '"') quoted = !quoted;
    if (b == ':' && !quoted) {
      h.colon = true;
      break;
    }
    if (text.size() < kHeadMax) text.push_back(static_cast<char>(b));
  }
  std::vector<std::string_view> parts;
  quoted = false;
  std::string_view rest = text;
  for (std::size_t i = 0, from = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] == '"') quoted = !quoted;
    if (i == rest.size() || (rest[i] == ';' && !quoted)) {
      parts.push_back(rest.substr(from, i - from));
      from = i + 1;
    }
  }
  std::string_view name = parts.empty() ? std::string_view() : parts[0];
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  h.name = Upper(name);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    std::size_t eq = p.find('=');
    std::string key = Upper(p.substr(0, eq));
    std::string value = eq == std::string_view::npos ? key : Upper(p.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value == "QUOTED-PRINTABLE" && (key == "ENCODING" || eq == std::string_view::npos))
      h.quotedPrintable = true;
    else if (key == "CHARSET")
      h.charset = CharsetNamed(value);
  }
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
  Piece fn, given, family, tel, tel2, email, email2;
  Piece extended, street, locality, region, postalCode, country;
  Piece org, title, note, bday, url;
  bool haveTel = false, haveEmail = false;
  bool haveN = false, haveAdr = false, haveOrg = false, haveTitle = false;
  bool haveNote = false, haveBday = false, haveUrl = false;
};

bool AnyText(const Parts& parts) {
  for (const Piece& p : parts)
    if (!p.empty()) return true;
  return false;
}

class VCardReader {
 public:
  VCardReader(Input& in, Context& cx)
      : in_(in), cx_(cx), lines_(in), charset_(CharsetOf(cx.options.encoding)), builder_(cx.converter) {}

  void Read() {
    if (charset_ == Charset::kUtf8) in_.SkipBom();
    cx_.Labels(VCardLabels());
    bool inCard = false;
    int nested = 0;  // cards inside a card (a vCard 2.1 AGENT)
    long long began = 0;
    while (lines_.Start()) {
      long long line = in_.nextLine();
      Head h = ReadHead(lines_, charset_);
      if (!h.colon) {
        // A line without a colon inside a card is passed over: vCard 2.1
        // writers put base64 data on lines of their own.
        if (!inCard && !h.blank) throw MalformedInput{line, "expected BEGIN:VCARD"};
        continue;
      }
      if (h.name == "BEGIN" || h.name == "END") {
        bool card = Upper(Short(h)) == "VCARD";
        if (h.name == "BEGIN" && card) {
          if (inCard) {
            ++nested;
          } else {
            inCard = true;
            began = line;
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
          EndCard();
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
  void Property(const Head& h) {
    Card& c = card_;
    Parts parts;
    const std::string& n = h.name;
    if (n == "VERSION") {
      lines_.keepFoldBlank = Short(h) == "2.1";
    } else if (n == "FN") {
      ReadValue(h, false, &parts);
      First(c.fn, parts[0], "FN");
    } else if (n == "N") {
      ReadValue(h, true, &parts);
      if (!c.haveN) {
        c.haveN = true;
        c.family = parts[0];
        c.given = parts[1];
      } else if (AnyText(parts)) {
        cx_.Drop(n);
      }
    } else if (n == "TEL" || n == "EMAIL") {
      ReadValue(h, false, &parts);
      Piece& p = parts[0];
      if (n == "TEL") StripPrefix(p, "tel:");  // vCard 4.0's URI form
      bool& have = n == "TEL" ? c.haveTel : c.haveEmail;
      if (!have)
        (n == "TEL" ? c.tel : c.email) = p;
      else
        Join(n == "TEL" ? c.tel2 : c.email2, p, ", ");
      have = true;
    } else if (n == "ADR") {
      ReadValue(h, true, &parts);
      if (c.haveAdr) {
        if (AnyText(parts)) cx_.Drop(n);
        return;
      }
      c.haveAdr = true;
      // Post office box; extended address; street; locality; region;
      // postal code; country.
      c.extended = parts[1];
      c.street = parts[2];
      c.locality = parts[3];
      c.region = parts[4];
      c.postalCode = parts[5];
      c.country = parts[6];
    } else if (n == "ORG") {
      ReadValue(h, true, &parts);
      if (c.haveOrg) {
        if (AnyText(parts)) cx_.Drop(n);
        return;
      }
      c.haveOrg = true;
      for (const Piece& unit : parts) Join(c.org, unit, ", ");
    } else if (n == "TITLE" || n == "NOTE" || n == "BDAY" || n == "URL") {
      ReadValue(h, false, &parts);
      bool& have = n == "TITLE"  ? c.haveTitle
                   : n == "NOTE" ? c.haveNote
                   : n == "BDAY" ? c.haveBday
                                 : c.haveUrl;
      Piece& to = n == "TITLE" ? c.title : n == "NOTE" ? c.note : n == "BDAY" ? c.bday : c.url;
      if (!have) {
        have = true;
        to = parts[0];
      } else if (!parts[0].empty()) {
        cx_.Drop(n);
      }
    } else {
      ReadValue(h, false, nullptr);
      std::string name;
      for (char ch : n) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' ? ch : '?');
      cx_.Drop(name.empty() ? "(no name)" : name);
    }
  }

  void First(Piece& to, const Piece& p, const char* name) {
    if (to.empty())
      to = p;
    else if (!p.empty())
      cx_.Drop(name);
  }

  void EndCard() {
    Card& c = card_;
    std::array<Piece, kFields> f;
    if (!c.fn.empty()) {
      f[0] = c.fn;
    } else {
      Join(f[0], c.given, " ");
      Join(f[0], c.family, " ");
    }
    f[1] = c.tel;
    f[2] = c.tel2;
    f[3] = c.email;
    f[4] = c.email2;
    Join(f[5], c.extended, ", ");
    Join(f[5], c.street, ", ");
    Join(f[6], c.postalCode, " ");
    Join(f[6], c.locality, " ");
    Join(f[7], c.region, ", ");
    Join(f[7], c.country, ", ");
    Join(f[8], c.org, " - ");
    Join(f[8], c.title, " - ");
    // The note, else the birthday, else the web address; the others are
    // dropped.
    const Piece* notes[] = {&c.note, &c.bday, &c.url};
    const char* names[] = {"NOTE", "BDAY", "URL"};
    bool chosen = false;
    for (int i = 0; i < 3; ++i) {
      if (notes[i]->empty()) continue;
      if (chosen) {
        cx_.Drop(names[i]);
      } else {
        f[9] = *notes[i];
        chosen = true;
      }
    }
    Values v;
    for (int k = 0; k < kFields; ++k) v[k] = Count(FinishField(f[k]), cx_.summary);
    cx_.Record(v);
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

  // Reads the value to the end of its line into `parts` (components split
  // at unescaped semicolons when `structured`; past the eighth they join
  // the eighth), or only checks it when `parts` is null.
  void ReadValue(const Head& h, bool structured, Parts* parts) {
    ValueBytes bytes(lines_, h.quotedPrintable);
    Decoder decoder(h.charset);
    bool escape = false;
    int part = 0;
    auto put = [&](char32_t ch) {
      if (parts) builder_.Put(ch);
    };
    auto endPart = [&] {
      if (!parts) return;
      Piece p = builder_.Take();
      Join((*parts)[std::min(part, kParts - 1)], p, ", ");
    };
    for (int b; (b = bytes.Next()) != kEol;) {
      std::int32_t c = decoder.Feed(static_cast<unsigned char>(b));
      if (c == Decoder::kInvalid) in_.Fail(kInvalidUtf8);
      if (c < 0) continue;
      if (escape) {
        escape = false;
        if (c == 'n' || c == 'N') {
          put('\n');
        } else if (c == ',' || c == ';' || c == '\\') {
          put(static_cast<char32_t>(c));
        } else {  // not an escape: kept as it is
          put('\\');
          put(static_cast<char32_t>(c));
        }
      } else if (c == '\\') {
        escape = true;
      } else if (c == ';' && structured) {
        endPart();
        ++part;
      } else {
        put(static_cast<char32_t>(c));
      }
    }
    if (decoder.pending()) in_.Fail(kInvalidUtf8);
    if (escape) put('\\');
    endPart();
  }

  Input& in_;
  Context& cx_;
  ContentLines lines_;
  Charset charset_;
  ValueBuilder builder_;
  Card card_;
};

}  // namespace

void ReadVCards(Input& in, Context& cx) {
  VCardReader(in, cx).Read();
}

}  // namespace orbdex::formats::detail
