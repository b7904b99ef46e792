#pragma once

#include <string_view>

#include "Velk/QuorCallable.h"
#include "Velk/Symbol.h"
#include "Velk/Table.h"

namespace velk {

class VelkFunction;

// A class: its name, its superclass (or null) and its methods. Calling it
// makes an instance and runs the initializer, the method named "init".
class VelkClass final : public QuorCallable {
 public:
  VelkClass(std::string_view name, VelkClass* superclass, const Symbol* initName)
      : QuorCallable(ObjKind::CLASS), name(name), superclass(superclass), initName_(initName) {}

  // The method of that name here or in the nearest superclass that has one.
  VelkFunction* findMethod(const Symbol* name) const;

  std::string toString() const override { return std::string(name); }
  int arity() const override;
  Value call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) override;

  const std::string_view name;
  VelkClass* const superclass;
  Table methods;  // name to VelkFunction

 private:
  const Symbol* const initName_;
};

}  // namespace velk
