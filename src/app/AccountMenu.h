#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace murmelo {

class AuthService;

// The tray menu's account section: who is signed in, and a simple sign-in by e-mail and
// code (two prompts) or sign-out, until the full sign-in window exists.
class AccountMenu : public QObject {
  Q_OBJECT
 public:
  AccountMenu(AuthService& auth, QMenu& menu, QObject* parent = nullptr);

 private:
  void refresh();
  void signInOrOut();
  void askForCode();
  void showErrorIfAny();

  AuthService& auth_;
  QAction* status_;
  QAction* action_;
};

}  // namespace murmelo
