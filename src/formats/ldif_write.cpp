#include "formats/ldif_write.h"

#include <string_view>

#include "platform/cp437.h"

namespace orbdex::formats {
namespace {

std::string Utf8(std::string_view cp437Bytes) {
  std::string s;
  for (unsigned char b : cp437Bytes) AppendUtf8(cp437::ToUnicode(b), &s);
  return s;
}

// RFC 2849's SAFE-STRING: ASCII without NUL, CR or LF, not beginning with
// a blank, colon or "<", and (as readers trim) not ending in a blank.
bool Safe(std::string_view v) {
  if (v.empty()) return true;
  if (v.front() == ' ' || v.front() == ':' || v.front() == '<' || v.back() == ' ') return false;
  for (unsigned char c : v)
    if (c == 0 || c == '\r' || c == '\n' || c >= 0x80) return false;
  return true;
}

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// One attribute line (a UTF-8 value), folded at 76 octets.
void Attribute(std::string_view name, const std::string& utf8, std::string* out) {
  std::string line = Safe(utf8) ? std::string(name) + ": " + utf8 : std::string(name) + ":: " + Base64(utf8);
  std::size_t at = 0, room = 76;
  while (line.size() - at > room) {
    out->append(line, at, room);
    out->append("\n ");
    at += room;
    room = 75;
  }
  out->append(line, at, std::string::npos);
  out->push_back('\n');
}

// A value inside a distinguished name (RFC 4514): , + " \ < > ; escaped,
// and # or a blank at its start, a blank at its end.
std::string DnValue(std::string_view utf8) {
  std::string s;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const bool edge = (i == 0 && (c == '#' || c == ' ')) || (i + 1 == utf8.size() && c == ' ');
    if (edge || c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '=')
      s += '\\';
    s += c;
  }
  return s;
}

}  // namespace

const char* LdifStart() {
  return "version: 1\n\n";
}

void AppendLdif(const Card& card, std::set<std::string>* dns, std::string* out) {
  // cn is required: a card with nothing to name it by says so.
  const std::string name = card.name.empty() ? "(no name)" : Utf8(card.name);
  const std::string mail = card.emails.empty() ? "" : Utf8(card.emails.front());
  std::string dn;
  for (int n = 1;; ++n) {
    const std::string cn = n == 1 ? name : name + " " + std::to_string(n);
    dn = "cn=" + DnValue(cn) + (mail.empty() ? "" : ",mail=" + DnValue(mail));
    if (dns->insert(dn).second) break;
  }
  Attribute("dn", dn, out);
  for (const char* c : {"top", "person", "organizationalPerson", "inetOrgPerson"})
    Attribute("objectClass", c, out);
  Attribute("cn", name, out);
  // sn is required of a person: the family name, else the whole name.
  const std::string family = card.personal && !card.family.empty() ? Utf8(card.family) : name;
  Attribute("sn", family, out);
  if (card.personal && !card.given.empty()) Attribute("givenName", Utf8(card.given), out);
  for (const std::string& e : card.emails) Attribute("mail", Utf8(e), out);
  for (const Card::Phone& p : card.phones)
    Attribute(p.kind == Role::kMobile ? "mobile"
              : p.kind == Role::kFax  ? "facsimileTelephoneNumber"
                                      : "telephoneNumber",
              Utf8(p.number), out);
  if (!card.street.empty()) Attribute("street", Utf8(card.street), out);
  if (!card.city.empty()) Attribute("l", Utf8(card.city), out);
  if (!card.country.empty()) Attribute("c", Utf8(card.country), out);
  if (!card.company.empty()) Attribute("o", Utf8(card.company), out);
  if (!card.notes.empty()) {
    std::string notes;
    for (const std::string& n : card.notes) notes += (notes.empty() ? "" : "\n") + Utf8(n);
    Attribute("description", notes, out);
  }
  out->push_back('\n');
}

}  // namespace orbdex::formats
