#pragma once
// vCard 4.0 for orbdex-export: a record in the layout the vCard import
// gives (Name, Phone, Phone 2, E-mail, E-mail 2, Street, City, Country,
// Company, Note), written so that importing the card gives the same
// record back.

#include <string>

#include "formats/import.h"

namespace orbdex::formats {

// Appends one card to `out`: UTF-8, lines folded at 75 octets, ending in
// CR LF. Fields are mapped by position; the labels are not needed.
// Phone 2 and E-mail 2 are split at ", " into further TEL and EMAIL lines
// (kept whole where a part would be empty); a Phone that begins with
// "tel:" gets a second one, which the reader strips;
// City is split into postal code and locality when its first word holds a
// digit; Country into region and country at its last ", "; Company into
// ORG and TITLE at its last " - ". Empty fields write no line (FN always).
void AppendVCard(const Values& values, std::string* out);

}  // namespace orbdex::formats
