/*
 * Makes the whole of a model file readable as one byte span: by default through a private
 * read-only mapping populated at load, and otherwise (when asked, or when the mapping fails) by
 * reading it into a huge-page buffer. `mapped_` records which path was taken, so the destructor
 * unmaps only a mapping; the buffer frees itself.
 */
#include "engine/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/Engine.h"

namespace murmelo::engine {

namespace {

// Closes the descriptor on every way out, throws included; a mapping stays usable after its
// descriptor is closed.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads errno, so it must be called straight after the failing call.
[[noreturn]] void fail(const std::string& path, const char* what) {
    throw EngineError("cannot " + std::string(what) + " model file " + path + ": " + std::strerror(errno));
}

}  // namespace

MappedFile::MappedFile(const std::string& path, bool readIntoMemory) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail(path, "open");
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) fail(path, "inspect");
    if (!S_ISREG(st.st_mode)) throw EngineError("model file " + path + " is not a regular file");
    size_ = static_cast<size_t>(st.st_size);
    // Refused here because a zero-length mmap fails, and a file with no bytes holds no model.
    if (size_ == 0) throw EngineError("model file " + path + " is empty");
    if (!readIntoMemory) {
        // Populated now, at load, rather than page by page during the first transcription,
        // which the user would wait through.
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
        // On failure, execution falls through to the read path below.
        if (p != MAP_FAILED) {
            data_ = static_cast<const uint8_t*>(p);
            mapped_ = true;
            return;
        }
    }
    buffer_ = HugePageBuffer(size_);
    size_t done = 0;
    while (done < size_) {
        ssize_t n = ::read(file.fd, buffer_.data() + done, size_ - done);
        // A read interrupted by a signal is retried, not treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(path, "read");
        // Zero before `done` reaches the size taken by fstat means the file got shorter after it
        // was inspected.
        if (n == 0) throw EngineError("model file " + path + " shrank while being read");
        done += static_cast<size_t>(n);
    }
    data_ = buffer_.data();
}

MappedFile::~MappedFile() {
    if (mapped_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace murmelo::engine
