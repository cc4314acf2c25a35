/*
 * Creates the preferences, the secret store and the auth service, each built on the ones before
 * it. The constructor restores the session and checks it before any UI exists. start then builds
 * the tray menu (account entries, a separator, Quit) and shows the icon.
 */
#include "app/MurmeloApp.h"

#include "account/AuthService.h"
#include "app/AccountMenu.h"
#include "app/TrayIconArt.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "platform/secrets/SecretStore.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace murmelo {

MurmeloApp::MurmeloApp()
    : preferences_(std::make_unique<Preferences>(Preferences::defaultFilePath())),
      secrets_(makeSystemSecretStore()),
      auth_(std::make_unique<AuthService>(*preferences_, *secrets_)) {
  auth_->restoreSession();
  auth_->checkSession();
}

MurmeloApp::~MurmeloApp() = default;

bool MurmeloApp::start() {
  // A missing tray is only logged; the menu and icon are still built, and start returns false.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    log("failed to show the tray icon", "no system tray is available in this session");
  }
  menu_ = std::make_unique<QMenu>();
  // The account menu fills the menu first, so its entries sit above the separator and Quit.
  accountMenu_ = std::make_unique<AccountMenu>(*auth_, *menu_);
  menu_->addSeparator();
  QAction* quit = menu_->addAction(QStringLiteral("Quit Murmelo"));
  quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  connect(quit, &QAction::triggered, qApp, &QApplication::quit);

  trayIcon_ = std::make_unique<QSystemTrayIcon>(trayIcon(), this);
  trayIcon_->setToolTip(QStringLiteral("Murmelo"));
  trayIcon_->setContextMenu(menu_.get());
  trayIcon_->show();
  // The tray's availability is read again for the result.
  return QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace murmelo
