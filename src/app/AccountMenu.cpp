/*
 * Adds an account status line and a sign-in or sign-out action to a menu, relabelled whenever the
 * service's state or work changes. Signing in chains an e-mail prompt, requestCode, then either
 * the code prompt and verify or a warning with the service's error.
 */
#include "app/AccountMenu.h"

#include "account/AuthService.h"

#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

namespace murmelo {

AccountMenu::AccountMenu(AuthService& auth, QMenu& menu, QObject* parent)
    : QObject(parent), auth_(auth) {
  status_ = menu.addAction(QString());
  status_->setEnabled(false);
  action_ = menu.addAction(QString());
  connect(action_, &QAction::triggered, this, &AccountMenu::signInOrOut);
  connect(&auth_, &AuthService::stateChanged, this, &AccountMenu::refresh);
  connect(&auth_, &AuthService::isWorkingChanged, this, &AccountMenu::refresh);
  refresh();
}

void AccountMenu::refresh() {
  const auto user = auth_.state().user();
  status_->setText(user ? QStringLiteral("Signed in as %1").arg(user->email)
                        : QStringLiteral("Not signed in"));
  action_->setText(user ? QStringLiteral("Sign Out") : QStringLiteral("Sign In…"));
  // Disabled while a request is out, so another sign-in or sign-out cannot start on top of it.
  action_->setEnabled(!auth_.isWorking());
}

void AccountMenu::signInOrOut() {
  if (auth_.state().isSignedIn()) {
    auth_.signOut();
    return;
  }
  bool ok = false;
  const QString email = QInputDialog::getText(nullptr, QStringLiteral("Sign in to Murmelo"),
                                              QStringLiteral("E-mail address:"),
                                              QLineEdit::Normal, QString(), &ok);
  // A cancelled or blank prompt ends here without reaching the service.
  if (!ok || email.trimmed().isEmpty()) return;
  // The callback runs after the request completes; QPointer makes it do nothing if the menu was
  // destroyed meanwhile.
  QPointer<AccountMenu> self(this);
  auth_.requestCode(email, [self] {
    if (!self) return;
    // A codeSent state means a code went out; otherwise lastError says why not.
    if (self->auth_.state().codeSentEmail()) {
      self->askForCode();
    } else {
      self->showErrorIfAny();
    }
  });
}

void AccountMenu::askForCode() {
  bool ok = false;
  const QString code = QInputDialog::getText(
      nullptr, QStringLiteral("Sign in to Murmelo"),
      QStringLiteral("Enter the six-digit code sent to %1:").arg(*auth_.state().codeSentEmail()),
      QLineEdit::Normal, QString(), &ok);
  // Cancelling leaves the state codeSent; the next Sign In starts again from the e-mail prompt.
  if (!ok) return;
  QPointer<AccountMenu> self(this);
  auth_.verify(code, [self] {
    if (self) self->showErrorIfAny();
  });
}

void AccountMenu::showErrorIfAny() {
  if (const auto& error = auth_.lastError()) {
    QMessageBox::warning(nullptr, QStringLiteral("Murmelo"), *error);
  }
}

}  // namespace murmelo
