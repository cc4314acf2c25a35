#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace murmelo::accountd {

// A parsed IPv4 or IPv6 address, compared by value: "::ffff:10.0.0.1" is the same address as
// "10.0.0.1", and "::1" as "0:0::1".
class ClientAddress {
 public:
  // Nothing when `text` is not a numeric IPv4 or IPv6 address.
  static std::optional<ClientAddress> parse(const std::string& text);

  // The key that limits count against: the address itself for IPv4, its /64 for IPv6, which
  // is what one customer of a provider is handed, so a client cannot become many by moving
  // through its own network.
  std::string network() const;
  // The wider block around the client: the IPv4 /24, the IPv6 /48 that one site is handed.
  // Limits on it stop one holder of many addresses counting as many clients.
  std::string wideNetwork() const;
  // The canonical text of the address.
  std::string text() const;
  bool isLoopback() const;
  bool isV4() const { return v4_; }
  // The address with every bit after the first `bits` cleared (bits counted within the
  // address's own family).
  ClientAddress prefix(int bits) const;

  bool operator==(const ClientAddress&) const = default;

 private:
  bool v4_ = false;
  std::array<uint8_t, 16> bytes_{};  // IPv4 in the first four
};

}  // namespace murmelo::accountd
