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

}  // namespace

void AppendVCard(const Values& v, std::string* out) {
  out->append("BEGIN:VCARD\r\nVERSION:4.0\r\n");
  Line("FN", Escaped(v[0]), out);
  for (int k : {1, 3}) {
    // The first TEL is the Phone even when empty, so that Phone 2 stays.
    const char* name = k == 1 ? "TEL" : "EMAIL";
    auto value = [k](std::string_view bytes) { return k == 1 ? Tel(bytes) : Escaped(bytes); };
    if (!v[k].empty() || !v[k + 1].empty()) Line(name, value(v[k]), out);
    // The reader joins the further lines with ", ": a value with an empty
    // part (", , ", or one at either end) is kept whole on one line.
    std::vector<std::string_view> more = Split(v[k + 1], ", ");
    std::string joined;
    for (std::string_view part : more) joined += (joined.empty() ? "" : ", ") + std::string(part);
    if (joined != v[k + 1]) more = {v[k + 1]};
    for (std::string_view part : more) Line(name, value(part), out);
  }
  // City: the leading words that hold a digit are the postal code ("80331
  // Munich", "SW1Y 4JH London"); "Springfield" is only a locality.
  std::string_view code, locality = v[6];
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
  SplitLast(v[7], ", ", &region, &country);
  if (!v[5].empty() || !v[6].empty() || !v[7].empty())
    Line("ADR",
         ";;" + Escaped(v[5]) + ";" + Escaped(locality) + ";" + Escaped(region) + ";" + Escaped(code) + ";" +
             Escaped(country),
         out);
  std::string_view org, title;
  SplitLast(v[8], " - ", &org, &title);
  if (org.empty()) std::swap(org, title);  // no title: all of it is the ORG
  if (!org.empty()) Line("ORG", Escaped(org), out);
  if (!title.empty()) Line("TITLE", Escaped(title), out);
  if (!v[9].empty()) Line("NOTE", Escaped(v[9]), out);
  out->append("END:VCARD\r\n");
}

}  // namespace orbdex::formats
