// libFuzzer target: any file handed to the engine as a recording must be read or refused
// with EngineError; never a crash, an over-read or an allocation the file cannot back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Engine.h"

namespace {

// The file every input is written to, on a memory file system when there is one; removed
// when the fuzzer exits.
class ScratchFile {
 public:
  ScratchFile()
      : path_(access("/dev/shm", W_OK) == 0 ? "/dev/shm/wave-fuzz-XXXXXX"
                                            : "/tmp/wave-fuzz-XXXXXX") {
    const int fd = mkstemp(path_.data());
    if (fd >= 0) close(fd);
  }
  ~ScratchFile() { unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& scratchFile() {
  static const ScratchFile file;
  return file.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(scratchFile().c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    (void)murmelo::engine::readAudioFile(scratchFile());
  } catch (const murmelo::engine::EngineError&) {
  }
  return 0;
}
