#pragma once
// One person as an address book gives them (a vCard, an LDIF entry, a row
// of a contact list), and how that becomes a record on the contact table:
// 1 Name, 2 Phone, 3 Phone 2, 4 E-mail, 5 E-mail 2, 6 Street, 7 City,
// 8 Country, 9 Company, 10 Note.

#include <string_view>
#include <vector>

#include "formats/readers.h"

namespace orbdex::formats::detail {

struct ContactItem {
  Piece text;
  bool preferred = false;
};

struct ContactAddress {
  Piece extended, street, poBox, locality, region, postalCode, country;
  Piece formatted;  // the whole address as one text, used when no part is given
  bool Any() const;
};

struct Contact {
  static constexpr std::size_t kItemsMax = 32;  // of each kind; more could not be kept anyway

  Piece fullName, given, middle, family;
  Piece readingGiven, readingMiddle, readingFamily;  // kana readings of a Han name
  std::vector<ContactItem> phones, emails, webs;
  std::vector<ContactAddress> addresses;  // the first with anything in it is kept
  Piece org, title, note, bday;

  void Clear();
  // Adds an item unless it is empty; past kItemsMax counts it as left out.
  void Add(std::vector<ContactItem>& to, const Piece& text, bool preferred, Context& cx,
           std::string_view what);
};

// Hands the contact on as one record: the name (its readings for a Han
// name), the preferred phone and e-mail first and the others joined into
// Phone 2 and E-mail 2 while each stays whole, the first address, the
// company and title, the note (else the birthday, else the web address).
// An item too long to keep whole is left out and named with `where`.
void EmitContact(const Contact& c, Context& cx, std::string_view where);

}  // namespace orbdex::formats::detail
