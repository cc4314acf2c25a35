/*
 * Reads the kernel's MemAvailable figure from /proc/meminfo and converts it from kilobytes to
 * bytes.
 */
#include "platform/speech/MemoryProbe.h"

#include <QFile>

namespace murmelo {

std::optional<qint64> availableMemoryBytes() {
  QFile meminfo(QStringLiteral("/proc/meminfo"));
  if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  // "MemAvailable:   12345678 kB"
  while (!meminfo.atEnd()) {
    const QByteArray line = meminfo.readLine();
    if (!line.startsWith("MemAvailable:")) continue;
    // The line "MemAvailable:   12345678 kB" collapses to three fields, so the result is 12345678
    // × 1024 bytes.
    const QList<QByteArray> fields = line.simplified().split(' ');
    bool ok = false;
    const qint64 kilobytes = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
    if (ok) return kilobytes * 1024;
  }
  // Reached when the line is missing or its number does not parse.
  return std::nullopt;
}

}  // namespace murmelo
