#pragma once

#include <QString>

namespace murmelo {

// Starting the program at login, through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/murmelo.desktop). The entry is the registration: its status is
// read back from the file every time.
class LaunchAtLogin {
 public:
  enum class Status {
    notRegistered,     // no entry
    enabled,           // an entry that the session will start
    requiresApproval,  // an entry the user turned off in the desktop's start-up settings
  };

  // `autostartDirectory` and `executable` default to the user's autostart folder and this
  // program.
  explicit LaunchAtLogin(QString autostartDirectory = {}, QString executable = {});

  Status status() const;
  bool isEnabled() const { return status() == Status::enabled; }

  // Registers or unregisters so the status matches `enabled`; an entry the user turned off
  // is left alone when asked to disable. Failures are logged and otherwise ignored.
  void setEnabled(bool enabled);

  QString entryPath() const;
  // `program` as one argument of a desktop entry's Exec key, quoted and escaped.
  static QString execArgument(const QString& program);

 private:
  bool writeEntry(QString& error) const;

  QString directory_;
  QString executable_;
};

}  // namespace murmelo
