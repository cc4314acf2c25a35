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
// does not hold a key, or other users may open it; an existing file is never overwritten.
std::string loadOrCreate(const std::string& path);
// The key in an existing file only: several instances on one database server must share
// one provisioned key, and a missing one is a mistake to report, not to paper over.
std::string load(const std::string& path);

}  // namespace ServerKey

}  // namespace murmelo::accountd
