/*
 * Builds the two-step sign-in form and keeps it in step with AuthService. The constructor
 * assembles the header, e-mail step, code step, error line and footer, then connects the service's
 * three change signals to refresh, which redraws the title, subtitle, visible step, button states
 * and error from the service; the widgets hold only the typed text. User actions call the service
 * and wait for those signals, except codeEdited, which filters the code to digits and verifies by
 * itself once six are typed.
 */
#include "account/views/SignInView.h"

#include "account/AuthService.h"
#include "ui/CapsuleButton.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {
namespace {

// The form's main button spans the form's width.
CapsuleButton* makeMainButton(const QString& title) {
  auto* button = new CapsuleButton(title, CapsuleButton::Look::primary());
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return button;
}

// Both the Verify button's enabling and the automatic verify in codeEdited compare against this
// length.
constexpr int kCodeLength = 6;
constexpr double kSparklesSize = 40;
constexpr int kErrorFadeMs = 200;

// The header's sparkles, filled with the brand gradient.
class SparklesView : public QWidget {
 public:
  SparklesView() { setFixedSize(int(kSparklesSize), int(kSparklesSize)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal dpr = devicePixelRatioF();
    // The mask is sized in device pixels so the symbol stays sharp on scaled screens, e.g. 80 by
    // 80 pixels for the 40-point view at a ratio of 2.
    QImage mask(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(dpr);
    mask.fill(Qt::transparent);
    {
      QPainter shape(&mask);
      paintSymbol(shape, Symbol::sparkles, QRectF(rect()), Palette::white(1));
      // SourceIn keeps the gradient only where the symbol was painted, giving the symbol's shape
      // in the brand colours.
      shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
      shape.fillRect(rect(), Palette::brandGradient(QRectF(rect())));
    }
    QPainter(this).drawImage(0, 0, mask);
  }
};

// Plain text always: the labels show the service's error texts and the typed address, which
// must never be read as markup.
QLabel* label(const QFont& font, const QColor& colour, Qt::Alignment alignment = Qt::AlignCenter) {
  auto* text = new QLabel;
  text->setTextFormat(Qt::PlainText);
  text->setFont(font);
  text->setAlignment(alignment);
  text->setWordWrap(true);
  QPalette palette = text->palette();
  palette.setColor(QPalette::WindowText, colour);
  text->setPalette(palette);
  return text;
}

QLineEdit* field(const QFont& font, const QString& placeholder) {
  auto* edit = new QLineEdit;
  edit->setFont(font);
  edit->setPlaceholderText(placeholder);
  // The style sheet takes colours as hex strings; HexArgb keeps their alpha, while the focus
  // border colour is written without it.
  edit->setStyleSheet(
      QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 6px 8px;"
                     " background: %2; color: %3; }"
                     "QLineEdit:focus { border-color: %4; }")
          .arg(Palette::white(0.2).name(QColor::HexArgb), Palette::fill().name(QColor::HexArgb),
               Palette::textPrimary().name(QColor::HexArgb), Palette::violet().name()));
  return edit;
}

QWidget* column(int spacing, std::initializer_list<QWidget*> items) {
  auto* widget = new QWidget;
  auto* stack = new QVBoxLayout(widget);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  for (QWidget* item : items) stack->addWidget(item);
  return widget;
}

}  // namespace

SignInView::SignInView(AuthService& auth, QWidget* parent) : QWidget(parent), auth_(auth) {
  setMinimumSize(kSize);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Palette::black());
  setPalette(palette);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(32, 32, 32, 32);
  stack->setSpacing(22);
  stack->addWidget(makeHeader());
  emailStep_ = makeEmailStep();
  codeStep_ = makeCodeStep();
  stack->addWidget(emailStep_);
  stack->addWidget(codeStep_);
  error_ = label(Typography::system(12, QFont::Normal), Palette::red());
  stack->addWidget(error_);
  // The stretch takes the spare height, keeping the form at the top and the footer at the bottom.
  stack->addStretch(1);
  QLabel* footer = label(Typography::system(11, QFont::Normal), Palette::textSecondary());
  footer->setText(
      QStringLiteral("Free while we're in public beta — no card, no charges. We use your email "
                     "only for product updates."));
  stack->addWidget(footer);

  connect(&auth_, &AuthService::stateChanged, this, &SignInView::refresh);
  connect(&auth_, &AuthService::lastErrorChanged, this, &SignInView::refresh);
  connect(&auth_, &AuthService::isWorkingChanged, this, &SignInView::refresh);
  // The first refresh matches the form to a state the service may already hold, such as a restored
  // session or a code already sent.
  refresh();
}

QWidget* SignInView::makeHeader() {
  auto* sparkles = new SparklesView;
  title_ = label(Typography::system(22, QFont::Bold), Palette::textPrimary());
  subtitle_ = label(Typography::system(13, QFont::Normal), Palette::textSecondary());
  QWidget* header = column(10, {sparkles, title_, subtitle_});
  // Only the sparkles are centred; the labels span the column and centre their own text.
  static_cast<QVBoxLayout*>(header->layout())->setAlignment(sparkles, Qt::AlignHCenter);
  return header;
}

QWidget* SignInView::makeEmailStep() {
  email_ = field(Typography::system(14, QFont::Normal), QStringLiteral("you@example.com"));
  send_ = makeMainButton(QStringLiteral("Send code"));
  // Return submits even when the button is dimmed: the service then says what is wrong.
  connect(email_, &QLineEdit::returnPressed, this, &SignInView::sendCode);
  // Typing re-runs refresh so Send code is enabled only while the field holds text.
  connect(email_, &QLineEdit::textChanged, this, &SignInView::refresh);
  connect(send_, &QAbstractButton::clicked, this, &SignInView::sendCode);
  return column(10, {email_, send_});
}

QWidget* SignInView::makeCodeStep() {
  code_ = field(Typography::systemMono(24, QFont::DemiBold), QStringLiteral("123456"));
  verify_ = makeMainButton(QStringLiteral("Verify"));
  differentEmail_ = new QPushButton(QStringLiteral("Use a different email"));
  differentEmail_->setFlat(true);
  differentEmail_->setCursor(Qt::PointingHandCursor);
  differentEmail_->setFont(Typography::system(11, QFont::Normal));
  differentEmail_->setStyleSheet(
      QStringLiteral("QPushButton { border: none; color: %1; margin-top: 2px; }")
          .arg(Palette::textSecondary().name(QColor::HexArgb)));
  connect(code_, &QLineEdit::textChanged, this, &SignInView::codeEdited);
  connect(code_, &QLineEdit::returnPressed, this, &SignInView::verifyCode);
  connect(verify_, &QAbstractButton::clicked, this, &SignInView::verifyCode);
  connect(differentEmail_, &QAbstractButton::clicked, this, &SignInView::useDifferentEmail);
  return column(10, {code_, verify_, differentEmail_});
}

bool SignInView::showsCodeStep() const {
  return auth_.state().kind() == AuthState::Kind::codeSent;
}

void SignInView::sendCode() {
  // A second Return while the first request is out would mail a second code and spend
  // another of the address's code requests.
  if (auth_.isWorking()) return;
  auth_.requestCode(email_->text());
}

void SignInView::verifyCode() {
  // Return while the automatic verify runs would spend another of the service's attempts,
  // and its answer could leave an error over a successful sign-in.
  if (auth_.isWorking()) return;
  auth_.verify(code_->text());
}

void SignInView::codeEdited(const QString& text) {
  const QString digits = AuthService::codeDigits(text);
  // Pasting 12-34 56 sets the field to 123456; that setText signals again, and the second pass,
  // finding only digits, refreshes and, with six digits, verifies.
  if (digits != text) {
    code_->setText(digits);  // comes back here with the digits alone
    return;
  }
  refresh();
  if (digits.size() == kCodeLength) verifyCode();
}

void SignInView::useDifferentEmail() {
  // Returning to signedOut makes refresh show the e-mail step again, with the typed address still
  // in its field.
  auth_.setState(AuthState::signedOut());
  auth_.setLastError(std::nullopt);
  code_->clear();
}

void SignInView::refresh() {
  const bool codeStep = showsCodeStep();
  const bool working = auth_.isWorking();
  title_->setText(codeStep ? QStringLiteral("Check your email")
                           : QStringLiteral("Sign in to Murmelo"));
  subtitle_->setText(
      codeStep
          ? QStringLiteral("We sent a 6-digit code to %1.")
                .arg(auth_.state().codeSentEmail().value_or(QString()))
          : QStringLiteral("Murmelo is free. Enter your email to get a sign-in code — that's it."));
  emailStep_->setVisible(!codeStep);
  codeStep_->setVisible(codeStep);
  // Send is dimmed while working or empty; Return still reaches sendCode, which only checks for
  // work under way.
  send_->setEnabled(!working && !email_->text().isEmpty());
  // The spinner shows on the button of the step on screen, so a verify in progress spins Verify,
  // not Send.
  send_->setBusy(working && !codeStep);
  verify_->setEnabled(!working && code_->text().size() == kCodeLength);
  verify_->setBusy(working && codeStep);
  const std::optional<QString>& error = auth_.lastError();
  error_->setText(error.value_or(QString()));
  // The fade runs only when the error line goes from hidden to shown on a visible form; a new
  // message on a line already showing appears at once.
  if (error.has_value() && error_->isHidden() && isVisible()) fadeInError();
  error_->setVisible(error.has_value());
}

void SignInView::fadeInError() {
  auto* opacity = new QGraphicsOpacityEffect(error_);
  error_->setGraphicsEffect(opacity);  // replaces (and deletes) the last one
  // The animation is parented to the effect, so replacing the effect on a later fade deletes a
  // still-running animation with it.
  auto* fade = new QPropertyAnimation(opacity, "opacity", opacity);
  fade->setDuration(kErrorFadeMs);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  // DeleteWhenStopped frees the animation once it finishes; the effect stays on the label at full
  // opacity.
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace murmelo
