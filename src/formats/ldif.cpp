// LDIF (RFC 2849), as address books export their people (Thunderbird and
// other mail programs, directory servers): one entry per person, lines of
// "name: value", "name:: base64" or "name:< URL", folded lines, comments.
// Person entries become records on the contact table; groups and other
// entries are passed over and counted. Values are read as they come, so no
// line (a photo in base64 among them) is ever held whole.

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>

#include "formats/contact.h"
#include "formats/readers.h"

namespace orbdex::formats::detail {
namespace {

// Outside 0 to 255, so it can't be mistaken for a byte.
constexpr int kEol = -1;
// Bytes of an attribute name kept; the rest of a longer name is read but not stored.
constexpr std::size_t kNameMax = 256;

// The cast matters: std::tolower is undefined for a negative char, which a UTF-8 byte can be.
std::string Lower(std::string_view s) {
  std::string l;
  for (char c : s) l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return l;
}

int Base64(int b) {
  if (b >= 'A' && b <= 'Z') return b - 'A';
  if (b >= 'a' && b <= 'z') return b - 'a' + 26;
  if (b >= '0' && b <= '9') return b - '0' + 52;
  if (b == '+') return 62;
  if (b == '/') return 63;
  return -1;
}

// The bytes of one logical line: a line end followed by one blank goes on
// with the next line, without that blank.
class LdifLines {
 public:
  explicit LdifLines(Input& in) : in_(in) {}

  // At the start of a line: its first byte (kEol for an empty line), or -2
  // at the end of the input.
  int Start() {
    // Next returns kEol over and over once a line has ended, so a new line can be read only after
    // this reset.
    atEol_ = false;
    if (in_.Peek() < 0) return -2;
    return Next();
  }
  // Folding is undone here, so callers see one unbroken line: "ab", a line end, " cd" gives a, b,
  // c, d. Names, values and comments may thus all be folded at any byte.
  int Next() {
    if (atEol_) return kEol;
    int b = in_.Get();
    if (b >= 0 && b != '\r' && b != '\n') return b;
    // CR LF is taken as one line end, so that the Peek below sees the first byte of the next line.
    if (b == '\r' && in_.Peek() == '\n') in_.Get();
    if (b >= 0 && in_.Peek() == ' ') {
      in_.Get();
      return Next();
    }
    atEol_ = true;
    return kEol;
  }
  // Does nothing on a line already read to its end.
  void Skip() {
    while (Next() != kEol) {
    }
  }

 private:
  Input& in_;
  bool atEol_ = false;
};

// An entry starts as kUnknown; its objectClass and changetype lines may settle it, otherwise
// EndEntry decides from what was collected.
enum class Kind { kPerson, kGroup, kOther, kUnknown };

// Where an attribute of a person goes.
enum class Use {
  // Values of kNoPlace and kDrop are both passed over, but counted apart: the first in noPlace_,
  // the second in drops_. Names not in the table get kDrop.
  kNoPlace,
  kDrop,
  kObjectClass,
  kChangeType,
  kFullName,
  kGiven,
  kFamily,
  kPhone,
  kEmail,
  kWeb,
  kStreet,
  kLocality,
  kRegion,
  kPostalCode,
  kCountry,
  kOrg,
  kDepartment,
  kTitle,
  kNote,
  kBirthYear,
  kBirthMonth,
  kBirthDay,
};

struct Attribute {
  const char* name;
  Use use;
  int address = 0;  // 0 the work (or only) address, 1 the home address
};

// Names must be in lower case and without options, because Value looks them up by a key already
// reduced to that form. Were a name listed twice, the first would count.
constexpr Attribute kAttributes[] = {
    {"dn", Use::kNoPlace},
    {"objectclass", Use::kObjectClass},
    {"changetype", Use::kChangeType},
    {"modifytimestamp", Use::kNoPlace},
    {"createtimestamp", Use::kNoPlace},
    {"creatorsname", Use::kNoPlace},
    {"modifiersname", Use::kNoPlace},
    {"entryuuid", Use::kNoPlace},
    {"mozillausehtmlmail", Use::kNoPlace},
    {"jpegphoto", Use::kNoPlace},
    {"photo", Use::kNoPlace},
    {"usercertificate", Use::kNoPlace},
    {"usersmimecertificate", Use::kNoPlace},
    {"userpassword", Use::kNoPlace},
    {"member", Use::kNoPlace},
    {"uniquemember", Use::kNoPlace},
    {"cn", Use::kFullName},
    {"commonname", Use::kFullName},
    {"displayname", Use::kFullName},
    {"givenname", Use::kGiven},
    {"gn", Use::kGiven},
    {"sn", Use::kFamily},
    {"surname", Use::kFamily},
    {"telephonenumber", Use::kPhone},
    {"mobile", Use::kPhone},
    {"homephone", Use::kPhone},
    {"facsimiletelephonenumber", Use::kPhone},
    {"fax", Use::kPhone},
    {"pager", Use::kPhone},
    {"mail", Use::kEmail},
    {"mozillasecondemail", Use::kEmail},
    {"mozillaworkurl", Use::kWeb},
    {"mozillahomeurl", Use::kWeb},
    {"labeleduri", Use::kWeb},
    {"street", Use::kStreet},
    {"streetaddress", Use::kStreet},
    {"mozillaworkstreet2", Use::kStreet},
    {"l", Use::kLocality},
    {"locality", Use::kLocality},
    {"st", Use::kRegion},
    {"postalcode", Use::kPostalCode},
    {"c", Use::kCountry},
    {"co", Use::kCountry},
    {"mozillahomestreet", Use::kStreet, 1},
    {"mozillahomestreet2", Use::kStreet, 1},
    {"mozillahomelocalityname", Use::kLocality, 1},
    {"mozillahomestate", Use::kRegion, 1},
    {"mozillahomepostalcode", Use::kPostalCode, 1},
    {"mozillahomecountryname", Use::kCountry, 1},
    {"o", Use::kOrg},
    {"ou", Use::kDepartment},
    {"department", Use::kDepartment},
    {"title", Use::kTitle},
    {"description", Use::kNote},
    {"birthyear", Use::kBirthYear},
    {"birthmonth", Use::kBirthMonth},
    {"birthday", Use::kBirthDay},
};

class LdifReader {
 public:
  LdifReader(Input& in, Context& cx) : in_(in), cx_(cx), lines_(in), builder_(cx.converter) {}

  // Splits the input into entries and each line into name and value. The name is read here up to
  // its colon; Value must then read the rest of the line, since the next Start takes whatever byte
  // follows as the beginning of a line.
  void Read() {
    in_.SkipBom();
    cx_.Labels(VCardLabels());
    bool inEntry = false;
    for (;;) {
      // Taken before Start, which already reads the first byte and may move on to a later line.
      long long line = in_.nextLine();
      int b = lines_.Start();
      if (b == -2) break;
      // Several empty lines in a row, or some before the first entry, end nothing.
      if (b == kEol) {  // an empty line ends an entry
        if (inEntry) EndEntry();
        inEntry = false;
        continue;
      }
      if (b == '#') {
        lines_.Skip();
        continue;
      }
      std::string name;
      bool colon = false;
      for (; b != kEol; b = lines_.Next()) {
        if (b == ':') {
          colon = true;
          break;
        }
        if (name.size() < kNameMax) name.push_back(static_cast<char>(b));
      }
      // The loop has read the line to its end, so it can simply be passed over. That is done for
      // groups, for entries already known to be no person, and for a "-" line within an entry;
      // elsewhere a line without a colon stops the reading.
      if (!colon) {
        if (inEntry && (kind_ == Kind::kOther || kind_ == Kind::kGroup || name == "-")) continue;
        throw MalformedInput{line, "expected an attribute (name: value)"};
      }
      // "name;option" as its name; "cn;lang-ja" is a cn too.
      std::string key = Lower(name.substr(0, name.find(';')));
      while (!key.empty() && key.back() == ' ') key.pop_back();
      // A version line is passed over only between entries; inside one it is an attribute like
      // others.
      if (!inEntry) {
        if (key == "version") {
          lines_.Skip();
          continue;
        }
        inEntry = true;
        began_ = line;
        ++entries_;
        StartEntry();
      }
      Value(key);
    }
    // The last entry needs no empty line after it.
    if (inEntry) EndEntry();
  }

 private:
  // Clears what belongs to a single entry; entries_ runs on through the whole input.
  void StartEntry() {
    contact_.Clear();
    kind_ = Kind::kUnknown;
    personData_ = false;
    notPerson_ = false;
    drops_.clear();
    noPlace_.clear();
    for (Piece& p : birthday_) p.Clear();
    dept_.Clear();
  }

  void EndEntry() {
    // A kind settled by the lines wins. Without one, an entry with a mail value counts as a
    // person, but not if it also has the class organizationalUnit, which sets notPerson_.
    Kind kind = kind_ != Kind::kUnknown ? kind_ : personData_ && !notPerson_ ? Kind::kPerson : Kind::kOther;
    if (kind == Kind::kGroup) {
      cx_.NoPlace("LDIF group entries");
      return;
    }
    if (kind == Kind::kOther) {
      cx_.NoPlace("LDIF entries of no person");
      return;
    }
    // Only a person's tallies are reported; those of groups and other entries are left behind by
    // the returns above.
    for (const auto& [what, n] : drops_) cx_.Drop(what, n);
    for (const auto& [what, n] : noPlace_) cx_.NoPlace(what, n);
    Contact& c = contact_;
    // Department and birthday parts are joined only now, with the whole entry read, so the order
    // of their lines doesn't matter.
    Join(c.org, dept_, ", ");
    for (const Piece& p : birthday_) Join(c.bday, p, "-");
    EmitContact(c, cx_, "entry " + std::to_string(entries_) + ", line " + std::to_string(began_));
  }

  // Reads the value after the colon into a piece (or passes over it).
  void Value(const std::string& key) {
    static const std::unordered_map<std::string_view, const Attribute*> kByName = [] {
      std::unordered_map<std::string_view, const Attribute*> m;
      for (const Attribute& k : kAttributes) m.emplace(k.name, &k);
      return m;
    }();
    auto found = kByName.find(key);
    const Attribute* a = found == kByName.end() ? nullptr : found->second;
    const Use use = a ? a->use : Use::kDrop;
    if (use == Use::kNoPlace || use == Use::kDrop) {
      if (Read(nullptr, NameMode::kNone))
        ++(use == Use::kNoPlace ? noPlace_ : drops_)[key.empty() ? "(no name)" : key];
      return;
    }
    const NameMode mode = use == Use::kFullName                       ? NameMode::kWhole
                          : use == Use::kGiven || use == Use::kFamily ? NameMode::kPart
                                                                      : NameMode::kNone;
    Piece p;
    if (!Read(&p, mode)) return;
    Put(*a, key, p);
    if (use != Use::kObjectClass && use != Use::kChangeType) personData_ = true;
  }

  // The value `p` of the attribute `a` (named `key`) into the entry.
  void Put(const Attribute& a, const std::string& key, Piece& p) {
    Contact& c = contact_;
    switch (a.use) {
      case Use::kObjectClass: ObjectClass(Lower(p.bytes)); break;
      case Use::kChangeType:
        if (Lower(p.bytes) != "add") kind_ = Kind::kOther;
        break;
      case Use::kPhone: c.Add(c.phones, p, false, cx_, key); break;
      case Use::kEmail: c.Add(c.emails, p, false, cx_, key); break;
      case Use::kWeb:
        // labeledURI: the address, then a blank and its label.
        if (key == "labeleduri" && p.bytes.find(' ') != std::string::npos && !p.more) {
          p.bytes.resize(p.bytes.find(' '));
          ++drops_[key + " label"];
        }
        c.Add(c.webs, p, false, cx_, key);
        break;
      case Use::kStreet: Join(AddressOf(a).street, p, ", "); break;
      default: First(FirstPieceOf(a), p, key); break;
    }
  }

  // The piece an attribute that keeps its first value fills.
  Piece& FirstPieceOf(const Attribute& a) {
    Contact& c = contact_;
    switch (a.use) {
      case Use::kFullName: return c.fullName;
      case Use::kGiven: return c.given;
      case Use::kFamily: return c.family;
      case Use::kLocality: return AddressOf(a).locality;
      case Use::kRegion: return AddressOf(a).region;
      case Use::kPostalCode: return AddressOf(a).postalCode;
      case Use::kCountry: return AddressOf(a).country;
      case Use::kOrg: return c.org;
      case Use::kDepartment: return dept_;
      case Use::kTitle: return c.title;
      case Use::kBirthYear: return birthday_[0];
      case Use::kBirthMonth: return birthday_[1];
      case Use::kBirthDay: return birthday_[2];
      case Use::kNote: return c.note;
      default: return c.note;  // no other use keeps its first value
    }
  }

  ContactAddress& AddressOf(const Attribute& a) {
    std::vector<ContactAddress>& addresses = contact_.addresses;
    while (addresses.size() <= static_cast<std::size_t>(a.address)) addresses.emplace_back();
    return addresses[a.address];
  }

  // The first value of an attribute is kept; another that differs is
  // dropped.
  void First(Piece& to, const Piece& p, const std::string& key) {
    if (to.empty())
      to = p;
    else if (to.bytes != p.bytes || to.more != p.more)
      ++drops_[key];
  }

  // An objectClass, in lower case: a group's or a person's, or one of a
  // directory's own entries (no person, unless a person's class stands
  // beside it).
  void ObjectClass(const std::string& v) {
    static const char* const kGroups[] = {"groupofnames", "groupofuniquenames", "mozillaabgroup", "group"};
    static const char* const kPersons[] = {"person",
                                           "inetorgperson",
                                           "organizationalperson",
                                           "mozillaabpersonalpha",
                                           "mozillaabpersonobsolete",
                                           "residentialperson"};
    static const char* const kDirectory[] = {"organizationalunit", "organization", "domain",
                                             "dcobject",           "country",      "locality"};
    auto in = [&v](const auto& names) {
      return std::find(std::begin(names), std::end(names), v) != std::end(names);
    };
    if (in(kGroups))
      kind_ = Kind::kGroup;
    else if (kind_ != Kind::kGroup && in(kPersons))
      kind_ = Kind::kPerson;
    else if (in(kDirectory))
      notPerson_ = true;
    ++noPlace_["objectclass"];
  }

  // The value's text into `to` (null: passed over); whether it has any.
  // Base64 ("::") is decoded as it comes; a URL ("<") is no text.
  bool Read(Piece* to, NameMode mode) {
    // The byte after the first colon tells the form: a second colon means base64, "<" a URL, and
    // anything else already belongs to the value or the blanks before it.
    int b = lines_.Next();
    bool base64 = b == ':', url = b == '<';
    if (base64 || url) b = lines_.Next();
    while (b == ' ') b = lines_.Next();
    bool any = false;
    Decoder decoder;
    builder_.SetNameMode(mode);
    auto byte = [&](unsigned char x) {
      any = true;
      if (!to) return;
      // One byte can yield more than one result, so the decoder is emptied before the next byte
      // goes in.
      for (std::int32_t c = decoder.Feed(x); c != Decoder::kNeedMore; c = decoder.Next()) {
        if (c == Decoder::kInvalid) {
          ++cx_.summary.invalid;
          builder_.PutAscii("?");
        } else {
          builder_.Put(static_cast<char32_t>(c));
        }
      }
    };
    // Each base64 digit adds 6 bits, and a byte leaves as soon as 8 are there. "QUI=" has the
    // digits 16, 20 and 8: after the second, 12 bits give 65 ("A") and leave 4; after the third,
    // 10 bits give 66 ("B"). The last 2 bits are dropped.
    unsigned bits = 0;
    int nbits = 0;
    for (; b != kEol; b = lines_.Next()) {
      if (url) {
        any = true;
        continue;
      }
      if (!base64) {
        byte(static_cast<unsigned char>(b));
        continue;
      }
      int v = Base64(b);
      if (v < 0) continue;  // padding, or a blank a writer left
      bits = (bits << 6) | static_cast<unsigned>(v);
      nbits += 6;
      if (nbits >= 8) {
        nbits -= 8;
        byte(static_cast<unsigned char>((bits >> nbits) & 0xFF));
      }
    }
    if (to) {
      // The value ended in the middle of a UTF-8 character, which becomes a single "?".
      if (decoder.pending()) {
        ++cx_.summary.invalid;
        builder_.PutAscii("?");
      }
      *to = builder_.Take();
      // Nothing of a URL went to the builder, so the piece is empty. Returning false keeps Value
      // from storing it.
      if (url && to->empty()) {
        // A value kept elsewhere: nothing to read here.
        ++drops_["values given by URL"];
        builder_.SetNameMode(NameMode::kNone);
        return false;
      }
    }
    builder_.SetNameMode(NameMode::kNone);
    return any;
  }

  Input& in_;
  Context& cx_;
  LdifLines lines_;
  ValueBuilder builder_;
  Contact contact_;
  Kind kind_ = Kind::kUnknown;
  bool personData_ = false;
  bool notPerson_ = false;
  // Counts by attribute name for the current entry, held back until EndEntry knows its kind.
  std::map<std::string, long long> drops_, noPlace_;
  // Year, month and day, in the order they are joined.
  Piece birthday_[3], dept_;
  // Line and number of the current entry, for naming its record's origin; groups and other entries
  // are numbered too.
  long long began_ = 0, entries_ = 0;
};

}  // namespace

void ReadLdif(Input& in, Context& cx) {
  LdifReader(in, cx).Read();
}

}  // namespace orbdex::formats::detail
