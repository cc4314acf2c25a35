#include "server/ServerKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "server/Secrets.h"

namespace murmelo::accountd::ServerKey {

namespace {

constexpr size_t keyTextLength = 64;  // 256 bits in hexadecimal

std::runtime_error failure(const std::string& path, const std::string& what) {
  return std::runtime_error("the key file " + path + " " + what);
}

bool isKeyText(const std::string& text) {
  return text.size() == keyTextLength &&
         text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string readKey(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw failure(path, std::string("cannot be read: ") + std::strerror(errno));
  // Whoever reads the key can turn every stored code hash back into its code.
  struct stat info {};
  if (fstat(fd, &info) != 0 || (info.st_mode & 077) != 0) {
    close(fd);
    throw failure(path, "is open to other users (its mode must be 0600 or 0400)");
  }
  char buffer[keyTextLength + 2];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!isKeyText(text)) throw failure(path, "does not hold a key (64 hexadecimal digits)");
  return text;
}

}  // namespace

std::string load(const std::string& path) {
  return readKey(path);
}

std::string loadOrCreate(const std::string& path) {
  if (access(path.c_str(), F_OK) == 0) return readKey(path);
  // Written whole under a name of its own, then linked to its place: another service
  // starting at once on the same database sees no key or the whole key, never part of one,
  // and link() never replaces a key that won the race.
  std::string draft = path + ".XXXXXX";
  const int fd = mkostemp(draft.data(), O_CLOEXEC);
  if (fd < 0) throw failure(path, std::string("cannot be created: ") + std::strerror(errno));
  const std::string key = Secrets::newKeyHex();
  const std::string line = key + "\n";
  const bool written = fchmod(fd, 0600) == 0 &&
                       write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                       fsync(fd) == 0;
  close(fd);
  const bool linked = written && link(draft.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  unlink(draft.c_str());
  if (linked) return key;
  if (written && linkError == EEXIST) return readKey(path);
  throw failure(path, written ? std::string("cannot be created: ") + std::strerror(linkError)
                              : "could not be written");
}

}  // namespace murmelo::accountd::ServerKey
