#pragma once

#include <cstdint>
#include <string_view>

#include "Velk/NodeAnnotations.h"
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
      : QuorCallable(ObjKind::CLASS), name(name), superclass(superclass), id(++lastId_), initName_(initName) {}

  // The method of that name here or in the nearest superclass that has one.
  VelkFunction* findMethod(const Symbol* name) const;

  // The same, answered from the cache when it was asked of this class.
  VelkFunction* findMethod(const Symbol* name, MethodCache& cache) const {
    if (cache.classId == id) return cache.method;
    VelkFunction* method = findMethod(name);
    cache = {id, method};
    return method;
  }

  std::string toString() const override { return std::string(name); }
  int arity() const override;
  Value call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) override;

  const std::string_view name;
  VelkClass* const superclass;
  const std::uint64_t id;  // unique for the process
  Table methods;           // name to VelkFunction

  // How many fields a new instance has room for: the most any instance of
  // this class has had so far, up to maxInlineFields (see VelkInstance).
  static constexpr std::uint32_t maxInlineFields = 16;
  std::uint32_t fieldCapacity = 0;

  // "init" here or inherited; looked up once, as the class never changes.
  VelkFunction* initializer() const {
    if (initializerCache_.classId != id) findMethod(initName_, initializerCache_);
    return initializerCache_.method;
  }

 private:
  static inline std::uint64_t lastId_ = 0;
  const Symbol* const initName_;
  mutable MethodCache initializerCache_;
};

}  // namespace velk
