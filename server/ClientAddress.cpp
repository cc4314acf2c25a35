/*
 * Parses IPv4 and IPv6 text into sixteen bytes plus a family flag, folding IPv4-mapped IPv6
 * addresses into plain IPv4 so both spellings compare equal and share limit keys. Network keys are
 * built by masking the address with prefix and rendering the result as canonical text followed by
 * its prefix length.
 */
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
    // These twelve bytes open an IPv4-mapped IPv6 address; only its last four are kept, as IPv4.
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
  return prefix(64).text() + "/64";
}

std::string ClientAddress::wideNetwork() const {
  return v4_ ? prefix(24).text() + "/24" : prefix(48).text() + "/48";
}

ClientAddress ClientAddress::prefix(int bits) const {
  ClientAddress masked = *this;
  const int size = v4_ ? 4 : 16;
  for (int i = 0; i < size; ++i) {
    // Each byte keeps between zero and eight leading bits: with bits 20, byte 2 keeps 4, and
    // 0xff00 >> 4 narrowed to a byte is the mask 0xf0.
    const int keep = std::clamp(bits - 8 * i, 0, 8);
    masked.bytes_[i] &= static_cast<uint8_t>(0xff00 >> keep);
  }
  return masked;
}

bool ClientAddress::isLoopback() const {
  if (v4_) return bytes_[0] == 127;
  static constexpr std::array<uint8_t, 16> v6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
  return bytes_ == v6Loopback;
}

}  // namespace murmelo::accountd
