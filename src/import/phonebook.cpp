// The PhoneBook file: a 5-byte header, then entries, each introduced by a
// type byte of 1: a little-endian length, the lengths of the name, number
// and address, the three texts, and data of its own. Any other type byte
// ends the file.

#include <cstdint>

#include "import/import.h"
#include "store/record_format.h"

namespace orbdex {
namespace {

FieldLayout PhoneBookField(int valueX, int valueY, int labelX, int labelY, const char* name) {
  return FieldLayout{static_cast<std::int16_t>(valueX), static_cast<std::int16_t>(valueY),
                     static_cast<std::int16_t>(labelX), static_cast<std::int16_t>(labelY), name};
}

// Reads the file a byte at a time; past its end every read yields 26.
class ByteReader {
 public:
  explicit ByteReader(TextFile& file) : file_(file) {}

  unsigned char Byte() {
    if (at_ == view_.size()) Refill();
    if (view_.empty()) return 26;
    return static_cast<unsigned char>(view_[at_++]);
  }
  unsigned Word() {
    unsigned lo = Byte();
    return lo | static_cast<unsigned>(Byte()) << 8;
  }
  // Appends `n` bytes to a field, as far as it has room; the rest are read
  // and lost.
  void Into(FieldText& field, std::uint32_t n) {
    for (; n > 0; --n) field.push_back(importing::SafeValueByte(Byte()));
  }
  void Drop(std::int64_t n) {
    // Past the end there is nothing to pass: reads there move nowhere.
    while (n > 0) {
      if (at_ == view_.size()) Refill();
      if (view_.empty()) return;
      std::size_t step =
          static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(view_.size() - at_)));
      at_ += step;
      n -= static_cast<std::int64_t>(step);
    }
  }

 private:
  void Refill() {
    file_.Skip(at_);
    view_ = file_.RawBuffered();
    at_ = 0;
  }

  TextFile& file_;
  std::string_view view_;
  std::size_t at_ = 0;
};

}  // namespace

void ImportPhoneBook(App& app) {
  AppState& st = app.state;
  importing::Session s(app.files);
  if (!importing::OpenSourceAndNewFile(app, "Filename to Import PhoneBook:", &s)) return;
  st.layout[1] = PhoneBookField(9, 3, 1, 3, "Name:");
  st.layout[2] = PhoneBookField(9, 4, 1, 4, "Number:");
  st.layout[3] = PhoneBookField(1, 6, 1, 5, "Address:");
  for (int k = 4; k <= kFieldCount; ++k) st.layout[k] = PhoneBookField(1, k + 3, 1, k + 3, "");
  s.out.WriteLayout(st.layout);

  ByteReader in(s.source);
  in.Drop(5);  // the header; a shorter file simply ends sooner
  unsigned char entryType = in.Byte();
  while (entryType == 1) {
    // Counts are unsigned: a length of 32768 or more is a length, not a
    // negative number, and the rest is worked out without wrapping round.
    std::uint32_t entryLength = in.Word();
    std::uint32_t nameLength = in.Byte();
    std::uint32_t numberLength = in.Byte();
    std::uint32_t addressLength = in.Word();
    st.fields[1].clear();
    in.Into(st.fields[1], nameLength);
    st.fields[2].clear();
    in.Into(st.fields[2], numberLength);
    for (int k = 3; k <= kFieldCount; ++k) st.fields[k].clear();
    int addressField = 3;
    std::uint32_t lineLength = 0;
    for (std::uint32_t i = 0; i < addressLength; ++i) {
      unsigned char b = in.Byte();
      ++lineLength;
      if (b != 0 && lineLength <= 39) {
        st.fields[addressField].push_back(importing::SafeValueByte(b));
      } else {
        if (addressField < kFieldCount) ++addressField;
        if (b != 0) st.fields[addressField].push_back(importing::SafeValueByte(b));
        lineLength = 0;
      }
    }
    std::int64_t rest = std::int64_t{entryLength} - nameLength - numberLength - addressLength - 4;
    if (rest > 0) in.Drop(rest);
    entryType = in.Byte();
    s.out.WriteLine(RecordLine(st.fields));
  }
  importing::FinishImport(app, &s);
}

}  // namespace orbdex
