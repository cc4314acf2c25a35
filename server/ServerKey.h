#pragma once

#include <string>

namespace murmelo::accountd {

// The service's own secret, which keys the hashes of stored sign-in codes: with it a copy of
// the database alone no longer gives the codes away by trying all million of them. Kept in a
// file of its own, created with mode 0600 at the first start, so a backup of the database
// does not carry it.
namespace ServerKey {

// The key in the file at `path`, created with 256 fresh random bits when there is none.
// Raises std::runtime_error, saying what is wrong, when the file cannot be created or read or
// does not hold a key; an existing file is never overwritten.
std::string loadOrCreate(const std::string& path);

}  // namespace ServerKey

}  // namespace murmelo::accountd
