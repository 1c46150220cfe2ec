#pragma once
// Cards out, for orbdex-export: what a record holds for an address book,
// taken from the fields whose labels say what they hold, and the record as
// a vCard 4.0.

#include <array>
#include <string>
#include <vector>

#include "formats/import.h"

namespace orbdex::formats {

// What a field's label says it holds. Labels are compared case-blind, a
// trailing colon, blanks and digits ignored ("Phone 2:" is a phone): the
// contact table's labels and their common variants.
enum class Role {
  kNone,
  kName,
  kGivenName,   // "First name", "Given name"
  kFamilyName,  // "Last name", "Family name", "Surname"
  kPhone,
  kMobile,
  kFax,
  kEmail,
  kStreet,
  kCity,
  kCountry,
  kCompany,
  kNote
};
using Roles = std::array<Role, kFields>;
Roles RolesOf(const Values& labels);

// A record as a card. Values are code page 437 bytes.
struct Card {
  // FN: the name field (else the given and family name fields), else field
  // 1 when its label says nothing else, else the first e-mail or company.
  std::string name;
  // From fields labelled as a person's name: then N is written.
  bool personal = false;
  std::string family, given;  // N's parts
  struct Phone {
    std::string number;
    Role kind;  // kPhone, kMobile or kFax
  };
  std::vector<Phone> phones;
  std::vector<std::string> emails;
  std::string street, city, country;  // the first field of each
  std::string company;                // the whole value
  // The note fields, then every field no label maps (and any second name,
  // address or company field) as "Label: value".
  std::vector<std::string> notes;
};

// `labels` as the DataFile gives them. A field whose label ends in a digit
// ("Phone 2", "E-mail 2") holds further items joined with ", ": they are
// split into items of their own (kept whole where a part would be empty).
Card CardOf(const Roles& roles, const Values& labels, const Values& values);

// Appends the card as a vCard 4.0: UTF-8, lines folded at 75 octets, ending
// in CR LF. FN always; N beside it for a person; TEL (TYPE=cell, TYPE=fax),
// EMAIL, ADR (City split into postal code and locality when its first words
// hold a digit, Country into region and country at its last ", "), ORG
// (the whole company), NOTE; never an empty property but FN. A phone that
// begins with "tel:" gets a second one, which the reader strips.
void AppendVCard(const Card& card, std::string* out);

// The same for a record in the contact table's layout (VCardLabels()).
void AppendVCard(const Values& values, std::string* out);

}  // namespace orbdex::formats
