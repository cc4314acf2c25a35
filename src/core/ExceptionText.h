#pragma once

#include <QString>
#include <exception>

namespace murmelo {

// What an exception says, for a log line or an error shown to the user: the message of a
// std::exception (UTF-8), "Unknown error" for anything else thrown.
QString exceptionText(const std::exception_ptr& error);

}  // namespace murmelo
