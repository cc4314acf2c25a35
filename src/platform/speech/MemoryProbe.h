#pragma once

#include <QtGlobal>
#include <optional>

namespace murmelo {

// Bytes of memory the kernel can give a new model now without swapping (MemAvailable in
// /proc/meminfo), or none when that cannot be read.
std::optional<qint64> availableMemoryBytes();

}  // namespace murmelo
