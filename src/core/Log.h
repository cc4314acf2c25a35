#pragma once

#include <QString>

#include "core/log/DiagnosticLog.h"

namespace murmelo {

// The diagnostic log of core/log/DiagnosticLog.h, for Qt strings.
void log(const QString& what, const QString& description);
void logLine(const QString& message);

}  // namespace murmelo
