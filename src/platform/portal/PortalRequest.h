#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace murmelo {

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

// One portal call that answers through a Request object: the method is called with
// `arguments` followed by `options` (to which a handle token is added), and the Response
// signal is awaited, up to `timeoutMs`. The results, or nothing with `error` set when the
// call failed, the user or the desktop refused, or no answer came in time.
std::optional<QVariantMap> callPortalRequest(const QString& interface, const QString& method,
                                             QVariantList arguments, QVariantMap options,
                                             int timeoutMs, QString& error);

// A token the portal accepts in handle and session names: letters, digits and underscores.
QString portalToken(const QString& prefix);

// The version of a portal interface, or 0 when the portal does not offer it.
uint portalInterfaceVersion(const QString& interface);

}  // namespace murmelo
