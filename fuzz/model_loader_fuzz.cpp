// libFuzzer target: any byte string given to the model loader must load or be
// refused with EngineError, never crash, over-read or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "engine/Engine.h"
#include "engine/ModelLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto model = murmelo::engine::loadModelFromBytes({data, size}, nullptr);
    (void)model->vocab();
  } catch (const murmelo::engine::EngineError&) {
  }
  return 0;
}
