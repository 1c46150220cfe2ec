#include "store/positions.h"

#include <sys/stat.h>

#include "platform/lines.h"

namespace orbdex {

bool IdentityOfDescriptor(int fd, FileIdentity* id) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  *id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
         static_cast<long long>(st.st_size),
         static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  return true;
}

std::int64_t LinePositions::CountFromStart(TextFile& file) {
  Forget();
  FileIdentity before;
  const bool known = IdentityOfDescriptor(file.descriptor(), &before);
  offsets_.reserve(kMaxOffsets);
  offsets_.push_back(file.Tell());
  std::int64_t lines = 0;
  for (;;) {
    // On to the next multiple of k.
    const std::int64_t step = (lines / every_ + 1) * every_ - lines;
    const std::int64_t passed = SkipLines(file, step);
    lines += passed;
    if (passed < step || file.Eof()) break;
    if (offsets_.size() == kMaxOffsets) {
      // Full: every other offset goes, and k doubles.
      for (std::size_t i = 0; 2 * i < offsets_.size(); ++i) offsets_[i] = offsets_[2 * i];
      offsets_.resize((offsets_.size() + 1) / 2);
      every_ *= 2;
    }
    if (lines % every_ == 0) offsets_.push_back(file.Tell());
  }
  FileIdentity after;
  valid_ = known && IdentityOfDescriptor(file.descriptor(), &after) && after == before;
  if (valid_) {
    madeFrom_ = after;
  } else {
    Forget();
  }
  return lines;
}

LinePositions::Place LinePositions::Before(std::int64_t line, int fd) const {
  FileIdentity now;
  if (!valid_ || line <= 0 || !IdentityOfDescriptor(fd, &now) || !(now == madeFrom_)) return {};
  std::size_t i = static_cast<std::size_t>(line / every_);
  if (i >= offsets_.size()) i = offsets_.size() - 1;
  return {static_cast<std::int64_t>(i) * every_, offsets_[i]};
}

void LinePositions::Forget() {
  offsets_.clear();
  every_ = 1;
  valid_ = false;
}

}  // namespace orbdex
