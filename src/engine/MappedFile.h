// A read-only view of a whole file: mapped, or read into memory (in huge pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include "engine/HugePageBuffer.h"

namespace murmelo::engine {

class MappedFile {
public:
    // Throws EngineError naming the path when it cannot be opened.
    MappedFile(const std::string& path, bool readIntoMemory);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    HugePageBuffer buffer_;
};

}  // namespace murmelo::engine
