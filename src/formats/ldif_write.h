#pragma once
// LDIF out (RFC 2849), for orbdex-export: a card as an inetOrgPerson entry,
// the attributes address books (Thunderbird, Evolution) read.

#include <set>
#include <string>

#include "formats/vcard.h"

namespace orbdex::formats {

// The line that begins an LDIF file: "version: 1" and a blank line.
const char* LdifStart();

// Appends one entry, and the blank line that ends it: dn "cn=NAME,mail=
// FIRST-EMAIL" (no mail part without one; "(no name)" for a card without a
// name, as cn is required), made unique against `dns` (the
// ones written so far, to which it is added) by a number after the name;
// objectClass top, person, organizationalPerson, inetOrgPerson; cn, sn
// (the family name, or the whole name), givenName, mail, telephoneNumber,
// mobile, facsimileTelephoneNumber, street, l (the city), c (the country),
// o (the company), description (the notes, one a line). A value that is not plain ASCII goes in base64
// ("::"). Lines are folded at 76 octets; they end in LF.
void AppendLdif(const Card& card, std::set<std::string>* dns, std::string* out);

}  // namespace orbdex::formats
