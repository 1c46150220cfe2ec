#include <cctype>
#include <string_view>
#include <vector>

#include "formats/vcard.h"
#include "platform/cp437.h"

namespace orbdex::formats {
namespace {

// Text in UTF-8 with backslash, comma and semicolon escaped.
std::string Escaped(std::string_view cp437Bytes) {
  std::string s;
  for (unsigned char b : cp437Bytes) {
    if (b == '\\' || b == ',' || b == ';') s.push_back('\\');
    AppendUtf8(cp437::ToUnicode(b), &s);
  }
  return s;
}

// One content line, folded so that no line is longer than 75 octets,
// never inside a UTF-8 sequence.
void Line(std::string_view name, std::string_view value, std::string* out) {
  std::string line = std::string(name) + ":" + std::string(value);
  std::size_t at = 0, room = 75;
  while (line.size() - at > room) {
    std::size_t end = at + room;
    while ((static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    out->append(line, at, end - at);
    out->append("\r\n ");
    at = end;
    room = 74;
  }
  out->append(line, at, std::string::npos);
  out->append("\r\n");
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    std::size_t at = s.find(sep, from);
    std::string_view part = s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (!part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) return parts;
    from = at + sep.size();
  }
}

// The items of a value that holds several joined with ", "; the value
// whole where a part would be empty (", , ", or one at either end), so
// that the reader, which joins them again, gives it back.
std::vector<std::string> Items(std::string_view value) {
  std::vector<std::string_view> parts = Split(value, ", ");
  std::string joined;
  for (std::string_view part : parts) joined += (joined.empty() ? "" : ", ") + std::string(part);
  if (joined != value) return {std::string(value)};
  return {parts.begin(), parts.end()};
}

// A TEL value as the reader takes it back: it strips one "tel:" (vCard
// 4.0's URI form), so a value that begins with one is given a second.
std::string Tel(std::string_view cp437Bytes) {
  std::string_view head = cp437Bytes.substr(0, 4);
  bool uri = head.size() == 4;
  for (std::size_t i = 0; uri && i < 4; ++i)
    uri = std::tolower(static_cast<unsigned char>(head[i])) == "tel:"[i];
  return (uri ? "tel:" : "") + Escaped(cp437Bytes);
}

// `s` split at the last `sep` with text on both sides; else all in `second`.
void SplitLast(std::string_view s, std::string_view sep, std::string_view* first, std::string_view* second) {
  std::size_t at = s.rfind(sep);
  if (at != std::string_view::npos && at > 0 && at + sep.size() < s.size()) {
    *first = s.substr(0, at);
    *second = s.substr(at + sep.size());
  } else {
    *first = {};
    *second = s;
  }
}

// A label as it is compared: lower case, without a trailing colon, digits
// and blanks; and whether digits stood at its end.
std::string Key(std::string_view label, bool* numbered) {
  std::string k;
  for (unsigned char c : label) k.push_back(static_cast<char>(std::tolower(c)));
  while (!k.empty() && (k.back() == ':' || k.back() == ' ')) k.pop_back();
  const std::size_t before = k.size();
  while (!k.empty() && std::isdigit(static_cast<unsigned char>(k.back()))) k.pop_back();
  if (numbered) *numbered = k.size() < before;
  while (!k.empty() && (k.back() == ' ' || k.back() == '-' || k.back() == '_')) k.pop_back();
  return k;
}

Role RoleOfKey(const std::string& k) {
  static const struct {
    const char* key;
    Role role;
  } kTable[] = {
      {"name", Role::kName},
      {"full name", Role::kName},
      {"first name", Role::kGivenName},
      {"given name", Role::kGivenName},
      {"forename", Role::kGivenName},
      {"last name", Role::kFamilyName},
      {"family name", Role::kFamilyName},
      {"surname", Role::kFamilyName},
      {"phone", Role::kPhone},
      {"telephone", Role::kPhone},
      {"tel", Role::kPhone},
      {"mobile", Role::kMobile},
      {"cell", Role::kMobile},
      {"fax", Role::kFax},
      {"e-mail", Role::kEmail},
      {"email", Role::kEmail},
      {"mail", Role::kEmail},
      {"street", Role::kStreet},
      {"city", Role::kCity},
      {"country", Role::kCountry},
      {"company", Role::kCompany},
      {"organisation", Role::kCompany},
      {"organization", Role::kCompany},
      {"note", Role::kNote},
      {"notes", Role::kNote},
  };
  for (const auto& row : kTable)
    if (k == row.key) return row.role;
  return Role::kNone;
}

}  // namespace

Roles RolesOf(const Values& labels) {
  Roles roles;
  for (std::size_t k = 0; k < labels.size(); ++k) roles[k] = RoleOfKey(Key(labels[k], nullptr));
  return roles;
}

namespace {

// The family name and the given names of a name: the last word, and the
// words before it ("Ada Lovelace": Lovelace, Ada); a name of one word is
// all family name.
void SplitName(const std::string& name, std::string* family, std::string* given) {
  std::string n = name;
  while (!n.empty() && n.back() == ' ') n.pop_back();
  std::size_t start = n.find_first_not_of(' ');
  n = start == std::string::npos ? "" : n.substr(start);
  std::size_t blank = n.rfind(' ');
  if (blank == std::string::npos) {
    *family = n;
    given->clear();
    return;
  }
  *family = n.substr(blank + 1);
  *given = n.substr(0, n.find_last_not_of(' ', blank) + 1);
}

// The first field of `role` that holds a value, or -1.
int FirstOf(const Roles& roles, const Values& values, Role role) {
  for (std::size_t k = 0; k < roles.size(); ++k)
    if (roles[k] == role && !values[k].empty()) return static_cast<int>(k);
  return -1;
}

// The card's name from the fields that make it; which they are, so that
// they are not repeated among the notes.
std::array<bool, kFields> NameCard(const Roles& roles, const Values& values, Card& c) {
  std::array<bool, kFields> naming{};
  const int nameField = FirstOf(roles, values, Role::kName),
            givenField = FirstOf(roles, values, Role::kGivenName),
            familyField = FirstOf(roles, values, Role::kFamilyName);
  if (nameField >= 0) {
    c.name = values[static_cast<std::size_t>(nameField)];
    c.personal = true;
    naming[static_cast<std::size_t>(nameField)] = true;
    SplitName(c.name, &c.family, &c.given);
  } else if (givenField >= 0 || familyField >= 0) {
    c.given = givenField >= 0 ? values[static_cast<std::size_t>(givenField)] : "";
    c.family = familyField >= 0 ? values[static_cast<std::size_t>(familyField)] : "";
    c.name = c.given + (c.given.empty() || c.family.empty() ? "" : " ") + c.family;
    c.personal = true;
    for (int f : {givenField, familyField})
      if (f >= 0) naming[static_cast<std::size_t>(f)] = true;
  } else if (roles[0] == Role::kNone && !values[0].empty()) {
    // Field 1, when its label says nothing else: a name of some kind, but
    // not known to be a person's.
    c.name = values[0];
    naming[0] = true;
  }
  return naming;
}

// The parts of an address and the company: the first value of each is
// the card's.
struct Taken {
  bool street = false, city = false, country = false, company = false;
};

bool TakeFirst(bool* taken, std::string* to, const std::string& v) {
  if (*taken) return false;
  *taken = true;
  *to = v;
  return true;
}

// The value `v` of a field of `role` onto the card (a field labelled with
// a number holds several items); false when it has no place there.
bool PlaceOnCard(Role role, const std::string& v, bool numbered, Taken& taken, Card& c) {
  switch (role) {
    case Role::kPhone:
    case Role::kMobile:
    case Role::kFax:
      for (std::string& item : numbered ? Items(v) : std::vector<std::string>{v})
        c.phones.push_back({item, role});
      return true;
    case Role::kEmail:
      for (std::string& item : numbered ? Items(v) : std::vector<std::string>{v}) c.emails.push_back(item);
      return true;
    case Role::kStreet: return TakeFirst(&taken.street, &c.street, v);
    case Role::kCity: return TakeFirst(&taken.city, &c.city, v);
    case Role::kCountry: return TakeFirst(&taken.country, &c.country, v);
    case Role::kCompany: return TakeFirst(&taken.company, &c.company, v);
    case Role::kNote: c.notes.push_back(v); return true;
    case Role::kName:
    case Role::kGivenName:
    case Role::kFamilyName:
    case Role::kNone: return false;
  }
  return false;
}

// A value with no place of its own is a note, after its field's label.
std::string LabelledNote(std::string label, std::size_t k, const std::string& v) {
  while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
  if (label.empty()) label = "Field " + std::to_string(k + 1);
  return label + ": " + v;
}

}  // namespace

Card CardOf(const Roles& roles, const Values& labels, const Values& values) {
  Card c;
  const std::array<bool, kFields> naming = NameCard(roles, values, c);
  Taken taken;
  for (std::size_t k = 0; k < roles.size(); ++k) {
    const std::string& v = values[k];
    if (v.empty() || naming[k]) continue;
    bool numbered = false;
    Key(labels[k], &numbered);
    if (!PlaceOnCard(roles[k], v, numbered, taken, c)) c.notes.push_back(LabelledNote(labels[k], k, v));
  }
  if (c.name.empty()) c.name = !c.emails.empty() ? c.emails.front() : c.company;
  return c;
}

void AppendVCard(const Card& c, std::string* out) {
  out->append("BEGIN:VCARD\r\nVERSION:4.0\r\n");
  Line("FN", Escaped(c.name), out);
  if (c.personal && !c.name.empty()) Line("N", Escaped(c.family) + ";" + Escaped(c.given) + ";;;", out);
  for (const Card::Phone& p : c.phones)
    Line(p.kind == Role::kMobile ? "TEL;TYPE=cell"
         : p.kind == Role::kFax  ? "TEL;TYPE=fax"
                                 : "TEL",
         Tel(p.number), out);
  for (const std::string& e : c.emails) Line("EMAIL", Escaped(e), out);
  // City: the leading words that hold a digit are the postal code ("80331
  // Munich", "SW1Y 4JH London"); "Springfield" is only a locality.
  std::string_view code, locality = c.city;
  for (std::size_t from = 0;;) {
    std::size_t blank = locality.find(' ', from);
    if (blank == std::string_view::npos || blank == from) break;
    if (locality.substr(from, blank - from).find_first_of("0123456789") == std::string_view::npos) break;
    code = locality.substr(0, blank);
    from = blank + 1;
  }
  if (!code.empty() && code.size() + 1 < locality.size())
    locality.remove_prefix(code.size() + 1);
  else
    code = {};
  std::string_view region, country;
  SplitLast(c.country, ", ", &region, &country);
  if (!c.street.empty() || !c.city.empty() || !c.country.empty())
    Line("ADR",
         ";;" + Escaped(c.street) + ";" + Escaped(locality) + ";" + Escaped(region) + ";" + Escaped(code) +
             ";" + Escaped(country),
         out);
  if (!c.company.empty()) Line("ORG", Escaped(c.company), out);
  for (const std::string& n : c.notes) Line("NOTE", Escaped(n), out);
  out->append("END:VCARD\r\n");
}

void AppendVCard(const Values& values, std::string* out) {
  static const Roles roles = RolesOf(VCardLabels());
  AppendVCard(CardOf(roles, VCardLabels(), values), out);
}

}  // namespace orbdex::formats
