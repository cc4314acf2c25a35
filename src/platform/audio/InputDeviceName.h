#pragma once

#include <QString>

namespace murmelo {

// The readable name of the input the recorder will use: the sound server's default source,
// or the first real capture source when the default is an output's monitor or missing.
// Empty when the server is unreachable or has no capture source. Blocks for at most a few
// seconds (a server that does not answer).
QString defaultInputDeviceName();

}  // namespace murmelo
