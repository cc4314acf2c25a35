#pragma once

#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace murmelo {

class AccountMenu;
class AuthService;
class Preferences;
class SecretStore;

// The tray program: owns the long-lived services for the life of the process.
class MurmeloApp : public QObject {
  Q_OBJECT
 public:
  MurmeloApp();
  ~MurmeloApp() override;

  // Shows the tray icon; returns false when no system tray is available.
  bool start();

 private:
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<AuthService> auth_;
  std::unique_ptr<AccountMenu> accountMenu_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
};

}  // namespace murmelo
