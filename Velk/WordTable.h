#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Velk/TokenType.h"

namespace velk {

struct WordEntry {
  std::string_view word;  // not empty
  TokenType type;
};

// A fixed table of words and the kinds of token they stand for, built at
// compile time. Its entries are kept sorted by first byte, with where each
// byte's run begins, so a lookup compares only the few words that share the
// first byte; nothing but the entries decides what is found.
template <std::size_t N>
class WordTable {
  static_assert(N < 256, "run starts are bytes");

 public:
  constexpr explicit WordTable(const WordEntry (&entries)[N]) {
    std::copy(entries, entries + N, entries_.begin());
    std::ranges::sort(entries_, {}, [](const WordEntry& entry) { return lead(entry.word); });
    std::size_t next = 0;
    for (std::size_t byte = 0; byte < starts_.size(); ++byte) {
      while (next < N && lead(entries_[next].word) < byte) ++next;
      starts_[byte] = static_cast<std::uint8_t>(next);
    }
  }

  // The kind the word stands for, or IDENTIFIER when it is not in the table.
  // The word is not empty.
  TokenType find(std::string_view word) const {
    std::size_t byte = lead(word);
    for (std::size_t i = starts_[byte]; i < starts_[byte + 1]; ++i) {
      if (entries_[i].word == word) return entries_[i].type;
    }
    return TokenType::IDENTIFIER;
  }

 private:
  static constexpr std::size_t lead(std::string_view word) { return static_cast<unsigned char>(word[0]); }

  std::array<WordEntry, N> entries_{};
  // The first entry whose word starts with each byte or a later one; the
  // last is the end of the table.
  std::array<std::uint8_t, 257> starts_{};
};

}  // namespace velk
