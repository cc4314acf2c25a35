// Zero-filled memory in 2 MB pages where the kernel grants them, for the data the decoder
// streams through once per token: with 4 KB pages, walking the weights of a large model
// costs a TLB miss every 4 KB, as much as the memory traffic itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace murmelo::engine {

class HugePageBuffer {
public:
    HugePageBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit HugePageBuffer(size_t bytes);
    ~HugePageBuffer();
    HugePageBuffer(HugePageBuffer&& other) noexcept;
    HugePageBuffer& operator=(HugePageBuffer&& other) noexcept;
    HugePageBuffer(const HugePageBuffer&) = delete;
    HugePageBuffer& operator=(const HugePageBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void release();

    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace murmelo::engine
