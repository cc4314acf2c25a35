#include "server/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace murmelo::accountd {

namespace {

constexpr uint8_t v4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<ClientAddress> ClientAddress::parse(const std::string& text) {
  ClientAddress address;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    address.v4_ = true;
    std::memcpy(address.bytes_.data(), &v4, 4);
  } else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (std::memcmp(&v6, v4MappedPrefix, sizeof v4MappedPrefix) == 0) {
      address.v4_ = true;
      std::memcpy(address.bytes_.data(), reinterpret_cast<const uint8_t*>(&v6) + 12, 4);
    } else {
      std::memcpy(address.bytes_.data(), &v6, 16);
    }
  } else {
    return std::nullopt;
  }
  return address;
}

std::string ClientAddress::text() const {
  char out[INET6_ADDRSTRLEN] = "";
  inet_ntop(v4_ ? AF_INET : AF_INET6, bytes_.data(), out, sizeof out);
  return out;
}

std::string ClientAddress::network() const {
  if (v4_) return text();
  ClientAddress prefix = *this;
  std::fill(prefix.bytes_.begin() + 8, prefix.bytes_.end(), 0);
  return prefix.text() + "/64";
}

bool ClientAddress::isLoopback() const {
  if (v4_) return bytes_[0] == 127;
  static constexpr std::array<uint8_t, 16> v6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
  return bytes_ == v6Loopback;
}

}  // namespace murmelo::accountd
