#include "formats/contact.h"

#include <algorithm>

namespace orbdex::formats::detail {
namespace {

// The item's bytes without the blanks around them.
std::string_view Trimmed(const Piece& p) {
  std::string_view v = p.bytes;
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if (!p.more)
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

// Preferred items first, each kind in the order given; the same item twice
// (Outlook's Primary Phone beside the Mobile Phone it copies) once. Items
// keep their bytes as they are, blanks too, so that a card the vCard
// writer made comes back as its record was.
std::vector<const Piece*> Ordered(const std::vector<ContactItem>& items) {
  std::vector<const Piece*> out;
  for (int pass = 0; pass < 2; ++pass)
    for (const ContactItem& i : items) {
      if (i.preferred != (pass == 0)) continue;
      const Piece& p = i.text;
      if (p.empty()) continue;
      bool seen = false;
      for (const Piece* o : out) seen = seen || (!o->more && !p.more && o->bytes == p.bytes);
      if (!seen) out.push_back(&p);
    }
  return out;
}

// The first item that fits a value whole, then the others joined with ", "
// while each fits whole; every other one is left out and named.
void PlaceItems(const std::vector<ContactItem>& items, Piece& first, Piece& rest, const char* firstName,
                const char* restName, Context& cx, std::string_view where) {
  bool placed = !items.empty() && items[0].text.empty() &&
                std::none_of(items.begin(), items.end(), [](const ContactItem& i) { return i.preferred; });
  for (const Piece* item : Ordered(items)) {
    const Piece& p = *item;
    if (!placed) {
      if (p.TooLong()) {
        cx.LeftOut(firstName, p, where);
        continue;
      }
      first = p;
      placed = true;
      continue;
    }
    std::size_t need = p.bytes.size() + (rest.empty() ? 0 : 2);
    if (p.TooLong() || rest.bytes.size() + need > kValueMax) {
      cx.LeftOut(restName, p, where);
      continue;
    }
    Join(rest, p, ", ");
  }
}

}  // namespace

bool ContactAddress::Any() const {
  for (const Piece* p : {&extended, &street, &poBox, &locality, &region, &postalCode, &country, &formatted})
    if (!Trimmed(*p).empty()) return true;
  return false;
}

void Contact::Clear() {
  // Each piece and list keeps its room for the next person.
  for (Piece* p : {&fullName, &given, &middle, &family, &readingGiven, &readingMiddle, &readingFamily, &org,
                   &title, &note, &bday})
    p->Clear();
  phones.clear();
  emails.clear();
  webs.clear();
  addresses.clear();
}

void Contact::Add(std::vector<ContactItem>& to, const Piece& text, bool preferred, Context& cx,
                  std::string_view what) {
  if (text.empty()) {
    // An empty first item keeps its place: the vCard writer writes one so
    // that a record with only a Phone 2 comes back as it was.
    if (to.empty()) to.push_back({text, false});
    return;
  }
  if (to.size() >= kItemsMax) {
    cx.Drop(what);
    return;
  }
  to.push_back({text, preferred});
}

void EmitContact(const Contact& c, Context& cx, std::string_view where) {
  std::array<Piece, kFields> f;
  // The name that would be written is in Han characters: the full name, or
  // without one its parts. A full name already in Latin letters stays.
  const bool han =
      !Trimmed(c.fullName).empty() ? c.fullName.han : c.given.han || c.family.han || c.middle.han;
  if (han && (!c.readingFamily.empty() || !c.readingGiven.empty())) {
    // A Han name by its readings, family name first as it is written.
    Join(f[0], c.readingFamily, " ");
    Join(f[0], c.readingGiven, " ");
    Join(f[0], c.readingMiddle, " ");
  } else if (han && (!c.family.empty() || !c.given.empty())) {
    Join(f[0], c.family, " ");
    Join(f[0], c.given, " ");
    Join(f[0], c.middle, " ");
  } else if (!Trimmed(c.fullName).empty()) {
    f[0] = c.fullName;
  } else {
    Join(f[0], c.given, " ");
    Join(f[0], c.middle, " ");
    Join(f[0], c.family, " ");
  }
  PlaceItems(c.phones, f[1], f[2], "Phone", "Phone 2", cx, where);
  PlaceItems(c.emails, f[3], f[4], "E-mail", "E-mail 2", cx, where);
  bool addressTaken = false;
  for (const ContactAddress& a : c.addresses) {
    if (!a.Any()) continue;
    if (addressTaken) {
      cx.Drop("ADR");
      continue;
    }
    addressTaken = true;
    Join(f[5], a.extended, ", ");
    Join(f[5], a.street, ", ");
    Join(f[5], a.poBox, ", ");
    Join(f[6], a.postalCode, " ");
    Join(f[6], a.locality, " ");
    Join(f[7], a.region, ", ");
    Join(f[7], a.country, ", ");
    if (f[5].empty() && f[6].empty() && f[7].empty()) f[5] = a.formatted;
  }
  Join(f[8], c.org, " - ");
  Join(f[8], c.title, " - ");
  // The note, else the birthday, else the first web address that fits
  // whole; the others are dropped.
  std::vector<const Piece*> webs = Ordered(c.webs);
  bool chosen = false;
  for (const Piece* p : {&c.note, &c.bday}) {
    if (p->empty()) continue;
    if (chosen) {
      cx.Drop(p == &c.note ? "NOTE" : "BDAY");
    } else {
      f[9] = *p;
      chosen = true;
    }
  }
  for (const Piece* web : webs) {
    const Piece& w = *web;
    if (chosen) {
      cx.Drop("URL");
    } else if (w.TooLong()) {
      cx.LeftOut("web address", w, where);
    } else {
      f[9] = w;
      chosen = true;
    }
  }
  Values v;
  for (int k = 0; k < kFields; ++k) v[k] = Count(FinishField(f[k]), cx.summary);
  cx.Record(v);
}

}  // namespace orbdex::formats::detail
