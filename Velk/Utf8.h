#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

// Decodes bytes as UTF-8 into well-formed UTF-8: each maximal ill-formed
// subsequence becomes one U+FFFD; everything else, a byte-order mark and NUL
// included, is kept as it is.
std::string decodeUtf8(std::string_view bytes);

// The same, reusing the storage of well-formed input instead of copying it,
// so that reading a file needs it in memory only once.
std::string decodeUtf8(std::string&& bytes);

// The number of bytes of the well-formed UTF-8 sequence that starts with this
// lead byte (1 to 4).
std::size_t utf8SequenceLength(unsigned char lead);

}  // namespace velk
