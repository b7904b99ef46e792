#pragma once

#include <string>

#include "Velk/Token.h"

namespace velk {

// A failure of evaluation: the token whose line is reported, and the message.
// It unwinds to Interpreter::interpret, which hands it to Quor::runtimeError.
class RuntimeError {
 public:
  RuntimeError(const Token& token, std::string message) : token(token), message(std::move(message)) {}

  const Token& token;
  const std::string message;
};

}  // namespace velk
