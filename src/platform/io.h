#pragma once
// Writing to a descriptor, whole.

#include <sys/types.h>

#include <string_view>

namespace orbdex {

// Writes all of `data` at offset `at`, through short writes and EINTR.
bool WriteAll(int fd, std::string_view data, off_t at);

}  // namespace orbdex
