#pragma once

#include <QString>
#include <QStringList>

namespace murmelo {

// The desktop a session runs, as XDG_CURRENT_DESKTOP names it: a colon-separated list, most
// specific first ("ubuntu:GNOME", "KDE", "sway"). The environment is read here alone, so
// every part of the program tells the desktops apart the same way.
class DesktopName {
 public:
  explicit DesktopName(QString names = {}) : names_(std::move(names)) {}
  // This session's.
  static DesktopName current();

  // The names as the session gives them; empty where it gives none.
  const QString& names() const { return names_; }
  QStringList list() const { return names_.split(QLatin1Char(':'), Qt::SkipEmptyParts); }
  bool has(const QString& name) const { return list().contains(name); }
  bool isGnome() const { return has(QStringLiteral("GNOME")); }
  bool isKde() const { return has(QStringLiteral("KDE")); }

 private:
  QString names_;
};

}  // namespace murmelo
