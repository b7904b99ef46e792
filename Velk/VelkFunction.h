#pragma once

#include "Velk/Environment.h"
#include "Velk/QuorCallable.h"
#include "Velk/Stmt.h"

namespace velk {

class VelkInstance;

// A declared function, or a method (bound to an instance or not).
class VelkFunction final : public QuorCallable {
 public:
  VelkFunction(const Stmt::Function& declaration, Environment* closure, bool isInitializer)
      : QuorCallable(ObjKind::FUNCTION), declaration(declaration), closure(closure), isInitializer(isInitializer) {}

  std::string toString() const override;
  int arity() const override { return static_cast<int>(declaration.parameters.size()); }
  Value call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) override;

  // A copy whose closure is a new environment binding "this" to instance.
  VelkFunction* bind(Interpreter& interpreter, VelkInstance* instance, const Token& blame) const;

  // The same as bind(instance) followed by call(), without making the bound
  // copy, which nothing could see.
  Value callBound(Interpreter& interpreter, VelkInstance* instance, std::span<const Value> arguments,
                  const Token& paren) const;

  const Stmt::Function& declaration;
  Environment* const closure;
  const bool isInitializer;

 private:
  Value invoke(Interpreter& interpreter, Environment* closure, std::span<const Value> arguments,
               const Token& paren) const;
};

}  // namespace velk
