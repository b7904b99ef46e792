#pragma once

#include <string_view>

namespace velk {

// A name (identifier lexeme) interned once for the program: every use of the
// same name shares one Symbol, so name lookups compare pointers.
struct Symbol {
  std::string_view text;
};

}  // namespace velk
