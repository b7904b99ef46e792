// libFuzzer entry: runs one input through the whole pipeline (scan, parse,
// resolve, interpret) with output discarded and fresh interpreter state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Velk/Arena.h"
#include "Velk/Console.h"
#include "Velk/MachineStack.h"
#include "Velk/Quor.h"
#include "Velk/Utf8.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

int runInput(void* argument) {
  auto* input = static_cast<Input*>(argument);
  std::string_view bytes(reinterpret_cast<const char*>(input->data), input->size);
  velk::Quor::run(velk::Arena::syntax().keep(velk::decodeUtf8(bytes)));
  velk::Quor::reset();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velk::Console::discard(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{data, size};
  int status = 0;
  velk::MachineStack::run(runInput, &input, status);
  return 0;
}
