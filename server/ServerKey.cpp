#include "server/ServerKey.h"

#include <fcntl.h>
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
  char buffer[keyTextLength + 2];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!isKeyText(text)) throw failure(path, "does not hold a key (64 hexadecimal digits)");
  return text;
}

}  // namespace

std::string loadOrCreate(const std::string& path) {
  // O_EXCL: two services starting at once on one database cannot both write a key.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return readKey(path);
    throw failure(path, std::string("cannot be created: ") + std::strerror(errno));
  }
  const std::string key = Secrets::newKeyHex();
  const std::string line = key + "\n";
  const bool written =
      write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
  close(fd);
  if (!written) {
    unlink(path.c_str());
    throw failure(path, "could not be written");
  }
  return key;
}

}  // namespace murmelo::accountd::ServerKey
