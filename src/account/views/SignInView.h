#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace murmelo {

class AuthService;
class CapsuleButton;

// The sign-in window's content: an e-mail step that asks the account service for a code,
// then a code step that signs in with it. The step, the texts, the spinner and the error line
// follow the service; the view holds only the two fields.
class SignInView : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize kSize{440, 500};

  explicit SignInView(AuthService& auth, QWidget* parent = nullptr);

  bool showsCodeStep() const;
  QLineEdit& emailField() { return *email_; }
  QLineEdit& codeField() { return *code_; }
  CapsuleButton& sendButton() { return *send_; }
  CapsuleButton& verifyButton() { return *verify_; }
  QPushButton& differentEmailButton() { return *differentEmail_; }
  QLabel& titleLabel() { return *title_; }
  QLabel& subtitleLabel() { return *subtitle_; }
  QLabel& errorLabel() { return *error_; }

 private:
  QWidget* makeHeader();
  QWidget* makeEmailStep();
  QWidget* makeCodeStep();
  void sendCode();
  void verifyCode();
  void codeEdited(const QString& text);
  void useDifferentEmail();
  void refresh();
  void fadeInError();

  AuthService& auth_;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* emailStep_ = nullptr;
  QWidget* codeStep_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* code_ = nullptr;
  CapsuleButton* send_ = nullptr;
  CapsuleButton* verify_ = nullptr;
  QPushButton* differentEmail_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace murmelo
