// The sign-in form over the real account service talking to a loopback stand-in: the steps,
// the code field's filtering and automatic verification, the buttons' states.
#include "account/AuthService.h"
#include "ui/CapsuleButton.h"
#include "account/views/SignInView.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/secrets/MemorySecretStore.h"

#include "FakeHttpServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Drives a real SignInView and AuthService against the fake server to test form steps, code
// filtering, automatic verification and button states.
class SignInViewTest : public ::testing::Test {
 protected:
  SignInViewTest() {
    // Members are built before this body runs, so the service reads this base URL on its first
    // request; the server's root path puts requests at /auth/...
    prefs.set(QString::fromLatin1(keys::authBaseURL), server.url().toString());
    // The view is shown so that isVisible reflects the current step.
    view.show();
  }

  // Waits for the service's request to finish.
  void settle() { QTRY_VERIFY_WITH_TIMEOUT(!auth.isWorking(), 5000); }
  void enterCodeStep() { auth.setState(AuthState::codeSent(QStringLiteral("ada@example.com"))); }
  int verifyRequests() const {
    int count = 0;
    for (const auto& request : server.requests())
      count += request.path.endsWith("auth/verify") ? 1 : 0;
    return count;
  }

  QTemporaryDir dir;
  Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
  MemorySecretStore secrets;
  FakeHttpServer server;
  AuthService auth{prefs, secrets};
  SignInView view{auth};
};

TEST_F(SignInViewTest, EmailStepSendsTheCodeAndMovesToTheCodeStep) {
  EXPECT_FALSE(view.showsCodeStep());
  EXPECT_EQ(view.titleLabel().text(), QStringLiteral("Sign in to Murmelo"));
  EXPECT_FALSE(view.sendButton().isEnabled());  // empty address
  QTest::keyClicks(&view.emailField(), QStringLiteral("Ada@Example.com"));
  EXPECT_TRUE(view.sendButton().isEnabled());
  server.reply({{200, "{}"}});
  QTest::keyClick(&view.emailField(), Qt::Key_Return);
  // While the request runs, the button shows busy and is disabled.
  EXPECT_TRUE(view.sendButton().isBusy());
  EXPECT_FALSE(view.sendButton().isEnabled());
  // A second Return while busy must not send a second code; only one request is recorded below.
  QTest::keyClick(&view.emailField(), Qt::Key_Return);  // impatient: sends no second code
  settle();
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_TRUE(view.showsCodeStep());
  EXPECT_EQ(view.titleLabel().text(), QStringLiteral("Check your email"));
  EXPECT_EQ(view.subtitleLabel().text(),
            QStringLiteral("We sent a 6-digit code to ada@example.com."));
  EXPECT_TRUE(view.codeField().isVisible());
  EXPECT_FALSE(view.emailField().isVisible());
}

TEST_F(SignInViewTest, ReturnSubmitsEvenAnAddressTheButtonRefuses) {
  struct Case {
    const char* typed;
    bool buttonEnabled;
  } cases[] = {{"", false}, {"   ", true}};
  for (const Case& c : cases) {
    view.emailField().setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(view.sendButton().isEnabled(), c.buttonEnabled) << '"' << c.typed << '"';
    QTest::keyClick(&view.emailField(), Qt::Key_Return);
    EXPECT_TRUE(view.errorLabel().isVisible());
    EXPECT_EQ(view.errorLabel().text(), QStringLiteral("Enter a valid email address."));
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SignInViewTest, CodeFieldKeepsDigitsAndVerifiesAtSix) {
  enterCodeStep();
  server.reply({{401, R"({"error":"That code is not right."})"}});
  // Pasting with hyphens keeps only the digits.
  view.codeField().setText(QStringLiteral("12-34-56"));  // pasted with hyphens
  EXPECT_EQ(view.codeField().text(), QStringLiteral("123456"));
  // The request is asynchronous and has not arrived yet.
  EXPECT_EQ(verifyRequests(), 0);
  settle();
  EXPECT_EQ(verifyRequests(), 1);  // started by the sixth digit alone

  QTest::keyClicks(&view.codeField(), QStringLiteral("7"));
  EXPECT_EQ(view.codeField().text(), QStringLiteral("1234567"));  // no truncation
  // Seven digits disable the button, and the automatic verification starts only at exactly six.
  EXPECT_FALSE(view.verifyButton().isEnabled());
  settle();
  EXPECT_EQ(verifyRequests(), 1);  // and no automatic call
}

TEST_F(SignInViewTest, ReturnDuringTheAutomaticVerifySendsNoSecond) {
  enterCodeStep();
  server.reply({{401, R"({"error":"That code is not right."})"}});
  view.codeField().setText(QStringLiteral("123456"));
  // Reaching six digits starts verification immediately, before the Return below.
  ASSERT_TRUE(auth.isWorking());
  QTest::keyClick(&view.codeField(), Qt::Key_Return);
  settle();
  EXPECT_EQ(verifyRequests(), 1);
}

TEST_F(SignInViewTest, ServerTextsAndTheAddressShowAsPlainText) {
  const QString markup = QStringLiteral("<b>Try</b> <a href=\"http://x\">again</a>");
  auth.setState(AuthState::codeSent(QStringLiteral("<i>ada</i>@example.com")));
  auth.setLastError(markup);
  for (const QLabel* label : {&view.errorLabel(), &view.subtitleLabel()}) {
    // Plain text format keeps server messages and the typed address from being rendered as markup
    // or links.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_EQ(view.errorLabel().text(), markup);
  EXPECT_TRUE(view.subtitleLabel().text().contains(QStringLiteral("<i>ada</i>@example.com")));
}

TEST_F(SignInViewTest, ReturnWithAShortCodeSaysSoAndDifferentEmailGoesBack) {
  // Set before the step changes, so returning can show the address again.
  view.emailField().setText(QStringLiteral("ada@example.com"));
  enterCodeStep();
  // The letter is dropped, leaving three digits.
  QTest::keyClicks(&view.codeField(), QStringLiteral("12a3"));
  EXPECT_EQ(view.codeField().text(), QStringLiteral("123"));
  EXPECT_FALSE(view.verifyButton().isEnabled());
  QTest::keyClick(&view.codeField(), Qt::Key_Return);
  EXPECT_EQ(view.errorLabel().text(), QStringLiteral("Enter the full 6-digit code."));
  EXPECT_TRUE(view.errorLabel().isVisible());

  // Going back to the email step clears the code and the error and signs out, but keeps the typed
  // address.
  view.differentEmailButton().click();
  EXPECT_FALSE(view.showsCodeStep());
  EXPECT_EQ(view.emailField().text(), QStringLiteral("ada@example.com"));
  EXPECT_TRUE(view.codeField().text().isEmpty());
  EXPECT_FALSE(view.errorLabel().isVisible());
  EXPECT_EQ(auth.state(), AuthState::signedOut());
}

}  // namespace
}  // namespace murmelo
