/*
 * Decides whether the desktop asks for reduced motion by reading three settings: GNOME's through
 * the gsettings tool, and KDE's and GTK's from INI files in the user's configuration folder. The
 * raw strings go to prefersReducedMotion(), which reads no system state and so can be tested
 * without a desktop. Any source that is absent or unreadable counts as no opinion.
 */
#include "ui/MotionPreference.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace murmelo {
namespace {

// gsettings answers at once; a wedged session bus must not hold up the program's start.
constexpr int kGsettingsTimeoutMs = 1000;

bool isFalse(const QString& value) {
  const QString v = value.trimmed().toLower();
  // Trimming drops the newline gsettings prints after its value; anything other than false or 0,
  // including unparsable text, reads as animations on.
  return v == QStringLiteral("false") || v == QStringLiteral("0");
}

std::optional<QString> gnomeEnableAnimations() {
  const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (gsettings.isEmpty()) return std::nullopt;
  QProcess process;
  process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("enable-animations")});
  // A missing tool, a nonzero exit or a timeout all give no answer rather than a decision.
  if (!process.waitForFinished(kGsettingsTimeoutMs) || process.exitCode() != 0) {
    process.kill();
    return std::nullopt;
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// A key of an INI file in the user's configuration folder.
std::optional<QString> configValue(const QString& file, const QString& key) {
  const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, file);
  if (path.isEmpty()) return std::nullopt;
  const QVariant value = QSettings(path, QSettings::IniFormat).value(key);
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

}  // namespace

bool MotionPreference::prefersReducedMotion(
    const std::optional<QString>& gnomeEnableAnimations,
    const std::optional<QString>& kdeAnimationDurationFactor,
    const std::optional<QString>& gtkEnableAnimations) {
  if (gnomeEnableAnimations && isFalse(*gnomeEnableAnimations)) return true;
  if (kdeAnimationDurationFactor) {
    bool ok = false;
    const double factor = kdeAnimationDurationFactor->toDouble(&ok);
    // Only a factor that parses and is exactly 0 means instant; 0.5 or unparsable text falls
    // through to the GTK check.
    if (ok && factor == 0) return true;
  }
  return gtkEnableAnimations && isFalse(*gtkEnableAnimations);
}

bool MotionPreference::desktopPrefersReducedMotion() {
  return prefersReducedMotion(
      gnomeEnableAnimations(),
      configValue(QStringLiteral("kdeglobals"), QStringLiteral("KDE/AnimationDurationFactor")),
      configValue(QStringLiteral("gtk-3.0/settings.ini"),
                  QStringLiteral("Settings/gtk-enable-animations")));
}

}  // namespace murmelo
