#pragma once

#include "platform/clipboard/FrontApplication.h"
#include "platform/desktop/ShellExtensionState.h"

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

  struct Standing {
    ShellExtensionState state = ShellExtensionState::shellAbsent;
    QString problem;  // "the GNOME Shell extension is installed but not enabled"; empty when ready
    int shellVersion = 0;  // GNOME Shell's major version, 0 when unknown
  };

  // Asks the shell where the extension stands: missing, switched off, failed, written for
  // another GNOME, installed after the shell started, or answering.
  static Standing standing();

  // Why the extension cannot serve this session, or nothing when it answers.
  static std::optional<QString> problem() {
    Standing s = standing();
    if (s.state == ShellExtensionState::ready) return std::nullopt;
    return s.problem;
  }

  // What the user does about `state`, in a sentence or two; empty when there is nothing to
  // do. `shellVersion` picks the extension's form for a GNOME it was not written for.
  static QString remedy(ShellExtensionState state, int shellVersion);

  // The extension's form GNOME Shell `version` loads: ES modules from 45 on, the shell's
  // old module system before.
  static QString formFor(int shellVersion) {
    return shellVersion >= 45 || shellVersion == 0 ? QStringLiteral("modules")
                                                   : QStringLiteral("legacy");
  }

  // The focused window as the shell knows it (native Wayland windows included); empty
  // fields when the extension cannot tell.
  static FrontApplication frontWindow();

  // Calls `method` on the extension; false with `error` set when it failed.
  static bool call(const QString& method, const QVariantList& arguments, QString& error);
};

}  // namespace murmelo
