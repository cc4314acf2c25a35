#pragma once

#include <string>
#include <string_view>

namespace murmelo::accountd {

// Random values and hashes for codes, tokens and ids, from the operating system's secure
// random source through OpenSSL. A failing random source is fatal to the request (throws
// std::runtime_error): nothing guessable is ever handed out.
namespace Secrets {

// 256 random bits as unpadded base64url: 43 characters, safe in a header.
std::string newSessionToken();
// Six decimal digits, uniformly drawn.
std::string newSignInCode();
// A random version-4 UUID in its usual text form.
std::string newUserId();
// 256 random bits in lower-case hexadecimal, for a key of the service's own.
std::string newKeyHex();
// Lower-case hexadecimal HMAC-SHA256 of the bytes under `key`.
std::string hmacSha256Hex(std::string_view key, std::string_view bytes);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256Hex(std::string_view bytes);
// Compares in time independent of where the inputs differ.
bool equalConstantTime(std::string_view a, std::string_view b);

}  // namespace Secrets

}  // namespace murmelo::accountd
