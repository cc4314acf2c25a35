/*
 * Turns CIDR text into a base address already masked to its prefix length, so checking membership
 * means masking the candidate the same way and comparing it with that base.
 */
#include "server/AddressRange.h"

#include <charconv>

namespace murmelo::accountd {

std::optional<AddressRange> AddressRange::parse(const std::string& text) {
  const size_t slash = text.find('/');
  const auto address = ClientAddress::parse(text.substr(0, slash));
  if (!address) return std::nullopt;
  const int maxBits = address->isV4() ? 32 : 128;
  int bits = maxBits;
  if (slash != std::string::npos) {
    const char* begin = text.data() + slash + 1;
    const char* end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(begin, end, bits);
    if (begin == end || ec != std::errc() || last != end || bits < 0 || bits > maxBits) {
      return std::nullopt;
    }
  }
  return AddressRange(address->prefix(bits), bits);
}

bool AddressRange::contains(const ClientAddress& address) const {
  return address.isV4() == base_.isV4() && address.prefix(bits_) == base_;
}

}  // namespace murmelo::accountd
