#include "engine/HugePageBuffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace murmelo::engine {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

HugePageBuffer::HugePageBuffer(size_t bytes) {
    if (bytes == 0) return;
    // Huge pages need 2 MB-aligned addresses: map one more page's worth and start at the
    // first boundary inside.
    mappingBytes_ = bytes + kHugePage;
    void* p = ::mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapping_ = p;
    const auto address = reinterpret_cast<uintptr_t>(p);
    data_ = reinterpret_cast<uint8_t*>((address + kHugePage - 1) / kHugePage * kHugePage);
    size_ = bytes;
    // Advice only: where the kernel has none to give (or huge pages are off), small pages do.
    ::madvise(data_, (bytes + kHugePage - 1) / kHugePage * kHugePage, MADV_HUGEPAGE);
}

HugePageBuffer::~HugePageBuffer() { release(); }

HugePageBuffer::HugePageBuffer(HugePageBuffer&& other) noexcept { *this = std::move(other); }

HugePageBuffer& HugePageBuffer::operator=(HugePageBuffer&& other) noexcept {
    if (this != &other) {
        release();
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingBytes_ = std::exchange(other.mappingBytes_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void HugePageBuffer::release() {
    if (mapping_ != nullptr) ::munmap(mapping_, mappingBytes_);
    mapping_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace murmelo::engine
