#pragma once

#include <cstdint>
#include <string_view>

namespace velk {

// A name (identifier lexeme) interned once for the program: every use of the
// same name shares one Symbol, so name lookups compare pointers.
struct Symbol {
  std::string_view text;
  // One of 32 bits, given out in turn, so that a set of names can be
  // summarised in a word: a name whose bit is absent is surely not in it.
  std::uint32_t bit;
};

}  // namespace velk
