// Memory stays bounded by what is kept, never by the length of a line or a
// value: each reader gets a generated stream with a 100 MB line or value
// (never held anywhere), while this test binary's operator new counts the
// bytes in use.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/import.h"

namespace {

// Constant-initialized, so they are ready even for allocations made while other static objects are
// being constructed. Atomic, because operator new may be called from more than one thread.
std::atomic<std::size_t> liveBytes{0}, peakBytes{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Puts the size in front of the block so that Free can subtract it again. The header is as wide as
// the strictest basic alignment, which keeps the returned pointer aligned like malloc's: with 16,
// a request for 100 bytes takes 116 and returns the address 16 bytes in. Only the 100 are counted.
void* Allocate(std::size_t n) {
  void* p = std::malloc(n + kHeader);
  if (!p) throw std::bad_alloc();
  std::memcpy(p, &n, sizeof n);
  std::size_t now = liveBytes += n;
  // Raises the peak to `now` unless it is already higher. A failed exchange reloads `peak`: if it
  // was 500, `now` is 700 and another thread stores 800 first, the loop sees 800 and ends without
  // lowering it.
  for (std::size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
  }
  return static_cast<char*>(p) + kHeader;
}

// Takes only pointers from Allocate, since it steps back over the header to find the size and the
// address malloc gave. The size must be read before the block is released.
void Free(void* p) {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  std::size_t n;
  std::memcpy(&n, block, sizeof n);
  liveBytes -= n;
  std::free(block);
}

}  // namespace

// Replaces the global operators for the whole program, so the readers' own allocations are
// counted. New and delete must be replaced together: a block without the header would make Free
// read a size that is not there.
void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new[](std::size_t n) {
  return Allocate(n);
}
void operator delete(void* p) noexcept {
  Free(p);
}
void operator delete[](void* p) noexcept {
  Free(p);
}
// The size passed in is not needed, as the header holds it.
void operator delete(void* p, std::size_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Free(p);
}

namespace orbdex::formats {
namespace {

constexpr unsigned long long kHuge = 100ull * 1000 * 1000;

// `head`, then `pattern` repeated to about `fill` bytes, then `tail`.
class Generated : public ByteSource {
 public:
  Generated(std::string head, std::string pattern, unsigned long long fill, std::string tail)
      : head_(std::move(head)),
        pattern_(std::move(pattern)),
        fill_(fill / pattern_.size() * pattern_.size()),
        tail_(std::move(tail)) {}

  // Works out each byte from the position alone, so the 100 MB are never stored. It fills the
  // buffer completely except at the end, and returns 0 once the tail is used up.
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = 0;
    while (n < size) {
      if (at_ < head_.size()) {
        buffer[n++] = head_[at_++];
      } else if (at_ < head_.size() + fill_) {
        buffer[n++] = pattern_[(at_++ - head_.size()) % pattern_.size()];
      } else if (at_ < head_.size() + fill_ + tail_.size()) {
        buffer[n++] = tail_[at_++ - head_.size() - fill_];
      } else {
        break;
      }
    }
    return n;
  }

 private:
  // The order of these members matters: fill_ is computed from pattern_, which must be initialized
  // before it.
  std::string head_, pattern_;
  unsigned long long fill_;
  std::string tail_;
  unsigned long long at_ = 0;
};

// Keeps only the last record.
struct LastRecord : RecordSink {
  void Labels(const Values&) override {}
  bool Record(const Values& v) override {
    last = v;
    return true;
  }
  Values last;
};

// In most rows something readable follows the huge part, and the expected count and last value
// show that the reader got through it.
struct Case {
  const char* name;
  Format format;
  const char* head;
  const char* pattern;
  const char* tail;
  long long records;
  const char* lastValue;  // the first value of the last record
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class HugeInput : public ::testing::TestWithParam<Case> {};

TEST_P(HugeInput, ReadsInBoundedMemory) {
  const Case& c = GetParam();
  ReadOptions o;
  o.format = c.format;
  Generated source(c.head, c.pattern, kHuge, c.tail);
  LastRecord sink;
  // Taken after the source and the sink are built, so their strings are not charged to the reader.
  // The peak is reset because earlier cases share the counter.
  std::size_t before = liveBytes;
  peakBytes = before;
  ImportResult r = ReadRecords(source, o, sink);
  // Read before the checks below, whose messages may allocate too.
  std::size_t peak = peakBytes - before;
  ASSERT_TRUE(r.ok()) << "line " << r.errorLine.value_or(0) << ": " << r.error;
  EXPECT_EQ(r.summary.records, c.records);
  EXPECT_EQ(sink.last[0], c.lastValue);
  // 1 MiB, about a hundredth of the input: enough for buffers, but a reader that kept the long
  // line or value would exceed it.
  EXPECT_LT(peak, 1u << 20) << "bytes in use at most while reading";
}

// The growing part differs by row: one value, one line, blanks between tokens, or many short
// lines. CsvQuotedValue has 25 million line breaks inside one pair of quotes, and VCardManyPhones
// has over 14 million TEL lines in one card.
INSTANTIATE_TEST_SUITE_P(
    Table, HugeInput,
    ::testing::Values(
        Case{"CsvQuotedValue", Format::kCsv, "Name,Note\nx,\"", "ab\r\n", "\"\ny,z\n", 2, "y"},
        Case{"CsvLineOfColumns", Format::kCsv, "A\n", "v,", "\nlast\n", 2, "last"},
        Case{"TsvLine", Format::kTsv, "", "t\t", "\nlast\n", 2, "last"},
        Case{"JsonString", Format::kJson, "[{\"a\": \"", "\\u00e9x", "\"}, {\"a\": \"last\"}]", 2, "last"},
        Case{"JsonNumber", Format::kJson, "[{\"a\": 1", "0", "}, {\"a\": \"last\"}]", 2, "last"},
        Case{"JsonBlanks", Format::kJson, "[{\"a\": ", " \n", "\"last\"}]", 1, "last"},
        Case{"VCardFoldedLine", Format::kVCard, "BEGIN:VCARD\r\nFN:last\r\nNOTE:", "abcdefghij\r\n ",
             "\r\nEND:VCARD\r\n", 1, "last"},
        Case{"VCardQuotedPrintable", Format::kVCard,
             "BEGIN:VCARD\r\nFN:last\r\nNOTE;ENCODING=QUOTED-PRINTABLE:", "=41=C3=A9=\r\n",
             "\r\nEND:VCARD\r\n", 1, "last"},
        Case{"VCardDroppedProperty", Format::kVCard, "BEGIN:VCARD\r\nFN:last\r\nPHOTO;ENCODING=b:", "QUJD",
             "\r\nEND:VCARD\r\n", 1, "last"},
        Case{"VCardManyPhones", Format::kVCard, "BEGIN:VCARD\r\nFN:last\r\n", "TEL:1\r\n", "END:VCARD\r\n", 1,
             "last"},
        Case{"LdifPhotoInBase64", Format::kLdif, "dn: cn=x\ncn: last\njpegPhoto:: ", "QUJD\n ", "\n\n", 1,
             "last"},
        Case{"LdifFoldedValue", Format::kLdif, "dn: cn=x\ncn: last\ndescription: ", "abcdefghij\n ", "\n", 1,
             "last"},
        Case{"ContactCsvCellOfItems", Format::kCsv, "Name,Phone 1 - Value\nlast,\"", "12 ::: ", "1\"\n", 1,
             "last"},
        Case{"ContactCsvLongHeader", Format::kCsv, "Name,Phone", ",Custom", "\nlast,1\n", 1, "last"}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace orbdex::formats
