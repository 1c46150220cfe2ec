#pragma once
// The column names address-book programs write in the header row of a
// contact list (Google Contacts' two header sets, Outlook's, Thunderbird's,
// Yahoo's and the like), and what each holds.

#include <string>
#include <string_view>
#include <vector>

namespace orbdex::formats::detail {

enum class Role {
  kNone,     // not an address-book column: its data is left out
  kNoPlace,  // what a DataFile has no place for (Photo, Group Membership)
  kLabel,    // Google's "Phone 1 - Type": "* " marks the primary item
  kFullName,
  kGiven,
  kMiddle,
  kFamily,
  kReadingFull,
  kReadingGiven,
  kReadingMiddle,
  kReadingFamily,
  kPhone,
  kEmail,
  kWeb,
  kExtended,
  kStreet,
  kPoBox,
  kLocality,
  kRegion,
  kPostalCode,
  kCountry,
  kFormatted,
  kOrg,
  kDepartment,
  kTitle,
  kNote,
  kBirthday,
  kBirthYear,
  kBirthMonth,
  kBirthDay,
};

struct ContactColumn {
  Role role = Role::kNone;
  // Addresses: which one (Home, Business, Other; Google's number); items
  // and labels: Google's number, to pair a value with its label.
  int group = 0;
  Role labelOf = Role::kNone;  // for kLabel: kPhone, kEmail, kWeb or another
  bool preferred = false;      // Outlook's Primary Phone, Thunderbird's Primary Email
};

struct ContactHeader {
  std::vector<ContactColumn> columns;
  // At least one name column and one phone or e-mail column.
  bool recognised = false;
  std::string program;  // whose header it looks like, for the summary
};

// `names`: the header row's cells, trimmed, a byte-order mark dropped.
ContactHeader ClassifyContactHeader(const std::vector<std::string>& names);

// The column names recognised, one per line (for the tests and the man page).
std::vector<std::string> ContactColumnNames();

}  // namespace orbdex::formats::detail
