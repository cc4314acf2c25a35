#pragma once

#include <optional>
#include <string>

#include "server/ClientAddress.h"

namespace murmelo::accountd {

// A block of addresses written as CIDR ("10.0.0.0/8", "2001:db8::/32"), or one address.
class AddressRange {
 public:
  // Nothing when `text` is not an address with an optional prefix length within its family.
  // Bits set beyond the prefix length are ignored, as "10.1.2.3/8" is commonly meant.
  static std::optional<AddressRange> parse(const std::string& text);

  bool contains(const ClientAddress& address) const;

 private:
  AddressRange(ClientAddress base, int bits) : base_(base), bits_(bits) {}

  ClientAddress base_;
  int bits_;
};

}  // namespace murmelo::accountd
