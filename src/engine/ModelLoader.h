// Parsing and validation of a ggml Whisper model held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace murmelo::engine {

class Model;
class MappedFile;

// Checks every field before use; throws EngineError naming what is wrong.
// `file` (may be null) is kept alive by the model because weights point into `bytes`.
std::shared_ptr<Model> loadModelFromBytes(std::span<const uint8_t> bytes, std::shared_ptr<const MappedFile> file);

}  // namespace murmelo::engine
