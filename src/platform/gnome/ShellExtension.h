#pragma once

#include <QString>
#include <QVariantList>
#include <optional>

namespace murmelo {

// Murmelo's GNOME Shell extension, as the program sees it on the session bus: the shell
// (org.gnome.Shell) exports the extension's object while the extension is enabled.
struct ShellExtension {
  static QString uuid() { return QStringLiteral("murmelo@murmelo.app"); }
  static QString service() { return QStringLiteral("org.gnome.Shell"); }
  static QString path() { return QStringLiteral("/app/murmelo/Murmelo/ShellExtension"); }
  static QString interface() { return QStringLiteral("app.murmelo.Murmelo.ShellExtension"); }

  // Why the extension cannot serve this session ("installed but not enabled"), or nothing
  // when it answers. Asks the shell, so it tells an extension that is missing, switched
  // off, failed or installed after the shell started apart, each with its own remedy.
  static std::optional<QString> problem();

  // What the user does about `problem()`, in one sentence.
  static QString remedy() {
    return QStringLiteral(
               "Enable the Murmelo extension (gnome-extensions enable %1, or the Extensions "
               "app); if it was just installed, log out and in again first.")
        .arg(uuid());
  }

  // Calls `method` on the extension; false with `error` set when it failed.
  static bool call(const QString& method, const QVariantList& arguments, QString& error);
};

}  // namespace murmelo
