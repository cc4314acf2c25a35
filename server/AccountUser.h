#pragma once

#include <string>

#include "server/Clock.h"

namespace murmelo::accountd {

// One account, as the "user" object of the wire protocol.
struct AccountUser {
  std::string id;
  std::string email;
  UnixTime createdAt = 0;

  bool operator==(const AccountUser&) const = default;
};

}  // namespace murmelo::accountd
