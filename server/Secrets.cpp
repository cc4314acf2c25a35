/*
 * Draws random bytes from OpenSSL's RAND_bytes and shapes them into session tokens, six-digit
 * codes, version-4 UUIDs and keys, and wraps SHA-256 and HMAC-SHA256 as lower-case hex. Every
 * generator goes through randomBytes, which throws instead of returning a buffer the random source
 * did not fill.
 */
#include "server/Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace murmelo::accountd::Secrets {

namespace {

template <size_t N>
std::array<unsigned char, N> randomBytes() {
  std::array<unsigned char, N> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(N)) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
  return bytes;
}

std::string hex(const unsigned char* bytes, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first: the byte 0xa7 becomes "a7".
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0f]);
  }
  return out;
}

// Takes bits in 8 at a time and gives them out 6 at a time, with no padding: 32 bytes are 256
// bits, which is 42 full characters and 4 bits left over, 43 characters in all.
std::string base64Url(const unsigned char* bytes, size_t size) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < size; ++i) {
    buffer = (buffer << 8) | bytes[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 0x3f]);
    }
  }
  // The leftover bits move to the top of one last 6-bit group, and its low bits are zero: with 4
  // bits left, the low 2 are zero.
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 0x3f]);
  return out;
}

}  // namespace

std::string newSessionToken() {
  const auto bytes = randomBytes<32>();
  return base64Url(bytes.data(), bytes.size());
}

std::string newSignInCode() {
  // Rejection sampling keeps every code equally likely: 2^32 is not a multiple of 10^6.
  constexpr uint32_t range = 1'000'000;
  // The limit is 4,294,000,000, so the accepted values 0..limit-1 hold each code exactly 4294
  // times; the 967,296 values at or above it are drawn again.
  constexpr uint32_t limit = UINT32_MAX - (UINT32_MAX % range);
  for (;;) {
    const auto bytes = randomBytes<4>();
    const uint32_t value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                           (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    if (value >= limit) continue;
    char digits[7];
    // %06u keeps leading zeros, so 42 becomes "000042"; seven bytes hold the six digits and the
    // terminator.
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(value % range));
    return digits;
  }
}

std::string newUserId() {
  auto bytes = randomBytes<16>();
  // Sets the version nibble to 4 and the top two variant bits to 10, as a version-4 UUID requires.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  const std::string h = hex(bytes.data(), bytes.size());
  // Splits the 32 hex digits into groups of 8-4-4-4-12.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string newKeyHex() {
  const auto bytes = randomBytes<32>();
  return hex(bytes.data(), bytes.size());
}

std::string hmacSha256Hex(std::string_view key, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest,
           &size) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return hex(digest, size);
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return hex(digest, size);
}

bool equalConstantTime(std::string_view a, std::string_view b) {
  // Different lengths return false at once; CRYPTO_memcmp only sees inputs of equal length.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace murmelo::accountd::Secrets
