/*
 * Turns a header row into one role per column and judges whether the row comes from an address
 * book at all. The cells are first lowered as a whole, because the meaning of some names depends
 * on which other names stand beside them. Each name is then tried against exact-match tables:
 * plain names, numbered Google names, and address parts with or without a kind before them. What
 * each column turned out to be is gathered in a set of signs, and these decide recognition and the
 * program's name once the last column is in. The same tables feed the list of recognised names, so
 * a new row shows up in both.
 */
#include "formats/contact_columns.h"

#include <algorithm>
#include <cctype>

namespace orbdex::formats::detail {
namespace {

// One row of the exact-name table. `name` must be written in lower case, since it is compared with
// a lowered header cell and would otherwise never match.
struct Named {
  const char* name;
  Role role;
  // Left out in nearly every row; only "primary phone" and "primary email" set it.
  bool preferred = false;
};

// The columns of people, items and organisations by their exact names
// (compared in lower case).
constexpr Named kNamed[] = {
    // Names.
    {"name", Role::kFullName},
    {"display name", Role::kFullName},
    {"full name", Role::kFullName},
    {"first name", Role::kGiven},
    {"given name", Role::kGiven},
    {"first", Role::kGiven},
    {"middle name", Role::kMiddle},
    {"additional name", Role::kMiddle},
    {"middle", Role::kMiddle},
    {"last name", Role::kFamily},
    {"family name", Role::kFamily},
    {"surname", Role::kFamily},
    {"last", Role::kFamily},
    {"yomi name", Role::kReadingFull},
    {"given name yomi", Role::kReadingGiven},
    {"phonetic first name", Role::kReadingGiven},
    {"given yomi", Role::kReadingGiven},
    {"additional name yomi", Role::kReadingMiddle},
    {"phonetic middle name", Role::kReadingMiddle},
    {"family name yomi", Role::kReadingFamily},
    {"phonetic last name", Role::kReadingFamily},
    {"surname yomi", Role::kReadingFamily},
    // Phones, in the order the programs write them.
    {"primary phone", Role::kPhone, true},
    {"phone", Role::kPhone},
    {"telephone", Role::kPhone},
    {"phone number", Role::kPhone},
    {"mobile", Role::kPhone},
    {"mobile phone", Role::kPhone},
    {"mobile number", Role::kPhone},
    {"cell phone", Role::kPhone},
    {"phone 2", Role::kPhone},
    {"home phone", Role::kPhone},
    {"home phone 2", Role::kPhone},
    {"work phone", Role::kPhone},
    {"business phone", Role::kPhone},
    {"business phone 2", Role::kPhone},
    {"company main phone", Role::kPhone},
    {"other phone", Role::kPhone},
    {"car phone", Role::kPhone},
    {"assistant's phone", Role::kPhone},
    {"callback", Role::kPhone},
    {"isdn", Role::kPhone},
    {"radio phone", Role::kPhone},
    {"tty/tdd phone", Role::kPhone},
    {"telex", Role::kPhone},
    {"pager", Role::kPhone},
    {"pager number", Role::kPhone},
    {"fax", Role::kPhone},
    {"fax number", Role::kPhone},
    {"home fax", Role::kPhone},
    {"business fax", Role::kPhone},
    {"work fax", Role::kPhone},
    {"other fax", Role::kPhone},
    // E-mail addresses.
    {"primary email", Role::kEmail, true},
    {"e-mail 2", Role::kEmail},
    {"email 2", Role::kEmail},
    {"e-mail address", Role::kEmail},
    {"e-mail 2 address", Role::kEmail},
    {"e-mail 3 address", Role::kEmail},
    {"email address", Role::kEmail},
    {"email", Role::kEmail},
    {"e-mail", Role::kEmail},
    {"secondary email", Role::kEmail},
    {"alternate email 1", Role::kEmail},
    {"alternate email 2", Role::kEmail},
    // Web addresses.
    {"web page", Role::kWeb},
    {"web page 1", Role::kWeb},
    {"web page 2", Role::kWeb},
    {"personal web page", Role::kWeb},
    {"business web page", Role::kWeb},
    {"website", Role::kWeb},
    {"web site", Role::kWeb},
    {"personal website", Role::kWeb},
    {"business website", Role::kWeb},
    {"url", Role::kWeb},
    // Organisation.
    {"company", Role::kOrg},
    {"organization", Role::kOrg},
    {"organisation", Role::kOrg},
    {"organization name", Role::kOrg},
    {"department", Role::kDepartment},
    {"organization department", Role::kDepartment},
    {"job title", Role::kTitle},
    {"organization title", Role::kTitle},
    // Notes and the birthday.
    {"notes", Role::kNote},
    {"note", Role::kNote},
    {"birthday", Role::kBirthday},
    {"birth year", Role::kBirthYear},
    {"birth month", Role::kBirthMonth},
    {"birth day", Role::kBirthDay},
    // What a DataFile has no place for: pictures, groups, filing and
    // flags the address book keeps for itself.
    {"photo", Role::kNoPlace},
    {"group membership", Role::kNoPlace},
    {"labels", Role::kNoPlace},
    {"file as", Role::kNoPlace},
    {"initials", Role::kNoPlace},
    {"sensitivity", Role::kNoPlace},
    {"priority", Role::kNoPlace},
    {"private", Role::kNoPlace},
    {"e-mail type", Role::kNoPlace},
    {"e-mail display name", Role::kNoPlace},
    {"e-mail 2 type", Role::kNoPlace},
    {"e-mail 2 display name", Role::kNoPlace},
    {"e-mail 3 type", Role::kNoPlace},
    {"e-mail 3 display name", Role::kNoPlace},
    {"company yomi", Role::kNoPlace},
};

// The parts of an address after its kind ("home", "business", ...).
struct AddressPart {
  const char* name;
  Role role;
};
// "address" is the only part with the role kFormatted, and AddressPartNamed may turn it into a
// street. "address 2" and "address 3" are further street lines whatever else the header has.
constexpr AddressPart kAddressParts[] = {
    {"street", Role::kStreet},          {"street 2", Role::kStreet},
    {"street 3", Role::kStreet},        {"address", Role::kFormatted},
    {"address 2", Role::kStreet},       {"address 3", Role::kStreet},
    {"address po box", Role::kPoBox},   {"po box", Role::kPoBox},
    {"city", Role::kLocality},          {"state", Role::kRegion},
    {"region", Role::kRegion},          {"postal code", Role::kPostalCode},
    {"zipcode", Role::kPostalCode},     {"zip code", Role::kPostalCode},
    {"zip", Role::kPostalCode},         {"country", Role::kCountry},
    {"country/region", Role::kCountry}, {"extended address", Role::kExtended},
};
// The order matters: AddressColumn derives the group number from the index here and loops over
// exactly four entries, so a new kind needs a change there too.
constexpr const char* kAddressKinds[] = {"home", "business", "work", "other"};

// Google's numbered columns: "<kind> <n> - <part>".
struct GooglePart {
  const char* kind;
  const char* part;
  Role role;
};
// `kind` is what stands before the number and `part` what follows " - ", both in lower case. A
// label row only says that the column is a label; Google() works out from `kind` what it belongs
// to.
constexpr GooglePart kGoogle[] = {
    {"e-mail", "value", Role::kEmail},
    {"e-mail", "type", Role::kLabel},
    {"e-mail", "label", Role::kLabel},
    {"phone", "value", Role::kPhone},
    {"phone", "type", Role::kLabel},
    {"phone", "label", Role::kLabel},
    {"website", "value", Role::kWeb},
    {"website", "type", Role::kLabel},
    {"website", "label", Role::kLabel},
    {"address", "type", Role::kLabel},
    {"address", "label", Role::kLabel},
    {"address", "formatted", Role::kFormatted},
    {"address", "street", Role::kStreet},
    {"address", "city", Role::kLocality},
    {"address", "po box", Role::kPoBox},
    {"address", "region", Role::kRegion},
    {"address", "postal code", Role::kPostalCode},
    {"address", "country", Role::kCountry},
    {"address", "extended address", Role::kExtended},
    {"organization", "type", Role::kLabel},
    {"organization", "label", Role::kLabel},
    {"organization", "name", Role::kOrg},
    {"organization", "title", Role::kTitle},
    {"organization", "department", Role::kDepartment},
    {"organization", "yomi name", Role::kNoPlace},
    {"organization", "symbol", Role::kNoPlace},
};

std::string Lower(std::string_view s) {
  std::string l;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which the bytes of UTF-8 letters are where char is signed.
  for (char c : s) l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return l;
}

// Takes the name apart against each row in turn. "phone 2 - value" loses "phone ", leaving "2 -
// value"; one digit is counted, " - " follows it, and the rest equals "value", so the role is
// kPhone and the group 2. `c` is written only on a match.
bool Google(const std::string& n, ContactColumn* c) {
  for (const GooglePart& g : kGoogle) {
    std::string_view v = n;
    std::string_view kind = g.kind;
    // The length test comes before the index and guarantees at least one character after the
    // blank, so neither v[kind.size()] nor remove_prefix can run past the end.
    if (v.substr(0, kind.size()) != kind || v.size() <= kind.size() + 1 || v[kind.size()] != ' ') continue;
    v.remove_prefix(kind.size() + 1);
    std::size_t digits = 0;
    while (digits < v.size() && std::isdigit(static_cast<unsigned char>(v[digits]))) ++digits;
    // At most three digits, so std::stoi below gets a number from 0 to 999 and can neither throw
    // nor overflow. The comparison with " - " must stay before substr(digits + 3), which would
    // throw on a shorter text.
    if (digits == 0 || digits > 3 || v.substr(digits, 3) != " - " || v.substr(digits + 3) != g.part) continue;
    c->role = g.role;
    c->group = std::stoi(std::string(v.substr(0, digits)));
    if (g.role == Role::kLabel) {
      std::string_view k = g.kind;
      // Labels of addresses and organisations get kNone here, as only e-mail, phone and website
      // labels are tied to a kind of item.
      c->labelOf = k == "e-mail"    ? Role::kEmail
                   : k == "phone"   ? Role::kPhone
                   : k == "website" ? Role::kWeb
                                    : Role::kNone;
    }
    return true;
  }
  return false;
}

// The header's names in lower case, and whether it has one.
class LowerNames {
 public:
  // All names are lowered before any is classified, so that Has() answers for columns to the right
  // as well as to the left of the one being looked at.
  explicit LowerNames(const std::vector<std::string>& names) {
    for (const std::string& n : names) lower_.push_back(Lower(n));
  }
  const std::vector<std::string>& all() const { return lower_; }
  bool Has(const std::string& n) const { return std::find(lower_.begin(), lower_.end(), n) != lower_.end(); }

 private:
  std::vector<std::string> lower_;
};

// The whole name must be equal, so "phone 2" matches its own row and never the one for "phone".
bool NamedColumn(const std::string& n, ContactColumn* c) {
  for (const Named& k : kNamed)
    if (n == k.name) {
      c->role = k.role;
      c->preferred = k.preferred;
      return true;
    }
  return false;
}

// The part of an address `part` names, in the address `group`. Thunderbird's
// "Home Address" is the street; Outlook's, beside its "Home Street", the
// whole address: `street` is that street column's name.
bool AddressPartNamed(std::string_view part, int group, const std::string& street, const LowerNames& names,
                      ContactColumn* c) {
  for (const AddressPart& a : kAddressParts)
    if (part == a.name) {
      // With both "home street" and "home address" in the header, the latter is kFormatted; with
      // "home address" alone it becomes kStreet. The other parts keep the role of their row.
      c->role = a.role == Role::kFormatted && !names.Has(street) ? Role::kStreet : a.role;
      c->group = group;
      return true;
    }
  return false;
}

// "<kind> <part>" ("home city"), or a part alone ("city").
bool AddressColumn(const std::string& n, const LowerNames& names, ContactColumn* c) {
  for (int kind = 0; kind < 4; ++kind) {
    // The blank belongs to the prefix, so the part begins right after it: "home city" drops five
    // characters and leaves "city". The same prefix plus "street" gives the sibling column to look
    // for.
    const std::string prefix = std::string(kAddressKinds[kind]) + " ";
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    // Work is business.
    if (AddressPartNamed(std::string_view(n).substr(prefix.size()), kind == 2 ? 2 : kind + 1,
                         prefix + "street", names, c))
      return true;
  }
  // A part without a kind goes into group 0, apart from home (1), business and work (both 2) and
  // other (4).
  return AddressPartNamed(n, 0, "street", names, c);
}

// A user's own table that names a phone column among columns of its own is
// no address book's export: it is read by position, as its round trip
// through orbdex-export needs; and the contact table itself is read by
// position, which gives the same, byte for byte.
bool IsContactTable(const std::vector<std::string>& lower) {
  // The names in table order, without the colon a label may end in.
  static const char* const kTable[] = {"name",   "phone", "phone 2", "e-mail",  "e-mail 2",
                                       "street", "city",  "country", "company", "note"};
  if (lower.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    std::string_view l = lower[i];
    // One colon at most is dropped, so "Phone:" and "Phone" both count as the table's label, but
    // "Phone::" does not.
    if (!l.empty() && l.back() == ':') l.remove_suffix(1);
    if (l != kTable[i]) return false;
  }
  return true;
}

// What the column `n` holds; `google` set when it is one of Google's.
ContactColumn ColumnNamed(const std::string& n, const LowerNames& names, bool titleIsJob, bool* google) {
  ContactColumn c;
  if (NamedColumn(n, &c)) return c;
  // When a "job title" column is present, "title" matches nothing further down and stays kNone,
  // which counts against the header in the share of known columns.
  if (n == "title" && titleIsJob) {
    c.role = Role::kTitle;
    return c;
  }
  if (Google(n, &c)) {
    *google = true;
    return c;
  }
  // The result can be ignored: without a match `c` is untouched and still says kNone.
  AddressColumn(n, names, &c);
  return c;
}

// What the header's columns show of it, gathered column by column.
struct HeaderSigns {
  bool name = false, item = false, google = false, outlook = false, thunderbird = false;
  // `named` counts the cells that are not empty, `known` those with some role, including labels
  // and columns that have no place in a DataFile.
  std::size_t named = 0, known = 0;

  void Add(const std::string& n, const ContactColumn& c) {
    if (!n.empty()) ++named;
    if (c.role != Role::kNone) ++known;
    // Readings alone do not count as a name.
    name = name || c.role == Role::kFullName || c.role == Role::kGiven || c.role == Role::kMiddle ||
           c.role == Role::kFamily;
    item = item || c.role == Role::kPhone || c.role == Role::kEmail;
    outlook = outlook || n == "e-mail address" || n == "business phone" || n == "primary phone";
    thunderbird = thunderbird || n == "primary email" || n == "mobile number";
  }
  const char* Program() const {
    // The order settles headers that show several signs: a numbered Google column wins over
    // Outlook's names, and those over Thunderbird's.
    return google        ? "Google Contacts"
           : outlook     ? "Outlook"
           : thunderbird ? "Thunderbird"
                         : "address-book columns";
  }
};

}  // namespace

ContactHeader ClassifyContactHeader(const std::vector<std::string>& names) {
  ContactHeader h;
  const LowerNames lower(names);
  // Outlook writes the person's title (Mr.) as "Title" beside "Job Title";
  // Yahoo writes the job as "Title".
  const bool titleIsJob = !lower.Has("job title");
  HeaderSigns signs;
  for (const std::string& n : lower.all()) {
    const ContactColumn c = ColumnNamed(n, lower, titleIsJob, &signs.google);
    signs.Add(n, c);
    // One entry for each header cell, in the same order and with kNone for unknown ones, so an
    // index into `columns` is the index of the cell.
    h.columns.push_back(c);
  }
  // At least half of the named columns must be known: 3 of 6 pass, 3 of 7 do not. Empty cells
  // weigh on neither side.
  h.recognised = signs.name && signs.item && signs.known * 2 >= signs.named && !IsContactTable(lower.all());
  // Filled in even when the header is not recognised, so `recognised` has to be looked at first.
  h.program = signs.Program();
  return h;
}

std::vector<std::string> ContactColumnNames() {
  std::vector<std::string> out;
  for (const Named& k : kNamed) out.push_back(k.name);
  // ColumnNamed handles "title" outside the tables, so it has to be added by hand.
  out.push_back("title");
  for (const char* kind : kAddressKinds)
    for (const AddressPart& a : kAddressParts) out.push_back(std::string(kind) + " " + a.name);
  for (const AddressPart& a : kAddressParts) out.push_back(a.name);
  // "N" stands for the number, as in "phone N - value"; the listed text itself would not match,
  // since Google() wants digits there.
  for (const GooglePart& g : kGoogle) out.push_back(std::string(g.kind) + " N - " + g.part);
  return out;
}

}  // namespace orbdex::formats::detail
