/*
 * Runs the first-run walkthrough: a header with the brand name and step dots, a content area
 * holding one page, and a footer with Back and Continue. The view owns the ModelChoice that the
 * model page and the finish step share. It starts a speed probe on a pool thread whose result
 * reaches the choice. Back and Continue move through the steps with previousStep and nextStep, and
 * each move calls showPage, which deletes the old page, builds the new one and updates the buttons
 * and dots. Continue on the last step commits the choice and calls the finish callback.
 */
#include "onboarding/views/OnboardingView.h"

#include "ui/AnimationTick.h"
#include "ui/CapsuleButton.h"
#include "ui/Palette.h"
#include "ui/Typography.h"
#include "onboarding/ModelChoice.h"
#include "onboarding/views/KeyAccessStep.h"
#include "onboarding/views/HotkeyStep.h"
#include "onboarding/views/MicStep.h"
#include "onboarding/views/ModelStep.h"
#include "onboarding/views/PageParts.h"
#include "onboarding/views/StepDots.h"
#include "onboarding/views/WelcomeStep.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QFuture>
#include <QPromise>
#include <QPropertyAnimation>
#include <QThreadPool>
#include <QVBoxLayout>

namespace murmelo {
namespace {

constexpr int kFadeMs = 200;

// A bar with a one-point line in the stroke colour along one edge.
class EdgedBar : public QWidget {
 public:
  // lineAtBottom picks the edge: true draws the line along the bottom, as under the header; false
  // along the top, as over the footer.
  EdgedBar(bool lineAtBottom, QWidget* parent) : QWidget(parent), bottom_(lineAtBottom) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    // The line is one pixel high, at y = height - 1 for the bottom edge or y = 0 for the top.
    painter.fillRect(QRect(0, bottom_ ? height() - 1 : 0, width(), 1), Palette::stroke());
  }

 private:
  bool bottom_;
};

QEasingCurve pageCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // The control points (0.2, 0.8) and (0.2, 1.0) make the fade rise quickly at first and settle
  // slowly into full opacity.
  curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1, 1));
  return curve;
}

}  // namespace

// The choice is built from services_, not from the moved-from parameter; this works because
// services_ is declared before modelChoice_ and so is initialised first.
OnboardingView::OnboardingView(Services services, OnboardingStep initial,
                               std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      onFinish_(std::move(onFinish)),
      step_(initial),
      modelChoice_(std::make_unique<ModelChoice>(services_.preferences, services_.models,
                                                 services_.transcription)) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Palette::backgroundRaised());
  palette.setColor(QPalette::WindowText, Palette::textPrimary());
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Header and footer are built before showPage because it writes to the dots and both buttons
  // those builders create.
  column->addWidget(makeHeader());
  auto* content = new QWidget(this);
  content_ = new QVBoxLayout(content);
  content_->setContentsMargins(48, 40, 48, 40);
  column->addWidget(content, 1);
  column->addWidget(makeFooter());
  showPage();
  startSpeedProbe();
}

// The probe keeps the processor busy for a fraction of a second: on a pool thread, with its
// answer delivered to the choice only if the choice still exists.
void OnboardingView::startSpeedProbe() {
  if (!services_.measureEngineSpeed) return;
  // The promise is shared between this function and the pool task, so it stays alive until the
  // task has delivered the result and finished.
  auto promise = std::make_shared<QPromise<EngineSpeed>>();
  QFuture<EngineSpeed> speed = promise->future();
  promise->start();
  // The measuring function is copied into the task, so the task does not read services_ from
  // another thread.
  QThreadPool::globalInstance()->start([promise, measure = services_.measureEngineSpeed] {
    promise->addResult(measure());
    promise->finish();
  });
  // With the choice as context, the continuation runs on the choice's thread, so setEngineSpeed is
  // called on the main thread and not on the pool thread.
  speed.then(modelChoice_.get(), [choice = modelChoice_.get()](const EngineSpeed& measured) {
    choice->setEngineSpeed(measured);
  });
}

OnboardingView::~OnboardingView() = default;

QWidget* OnboardingView::makeHeader() {
  auto* header = new EdgedBar(true, this);
  auto* row = new QHBoxLayout(header);
  // The bottom margin is one pixel larger than the top to make room for the one-pixel line drawn
  // along the header's bottom edge.
  row->setContentsMargins(32, 20, 32, 21);
  row->addWidget(PageParts::label(QStringLiteral("Murmelo"), Typography::brandFont(14, QFont::Bold),
                                  Palette::textPrimary(), header));
  row->addStretch(1);
  dots_ = new StepDots(header);
  row->addWidget(dots_);
  return header;
}

QWidget* OnboardingView::makeFooter() {
  auto* footer = new EdgedBar(false, this);
  auto* row = new QHBoxLayout(footer);
  // Here the extra pixel is at the top, where the footer's line is.
  row->setContentsMargins(32, 17, 32, 16);
  CapsuleButton::Look backLook;
  backLook.font = Typography::label();
  backLook.colour = Palette::textPrimary();
  back_ = new CapsuleButton(QStringLiteral("Back"), backLook, footer);
  row->addWidget(back_);
  row->addStretch(1);

  CapsuleButton::Look continueLook;
  continueLook.fill = CapsuleButton::Fill::brand;
  continueLook.font = Typography::label();
  continueLook.colour = Palette::white(1);
  continueLook.symbol = QStringLiteral("arrow.right");
  continueLook.symbolSize = 12;
  continueLook.symbolWeight = QFont::DemiBold;
  continueLook.symbolTrailing = true;
  continueLook.spacing = 8;
  continue_ = new CapsuleButton(QStringLiteral("Continue"), continueLook, footer);
  auto* glow = new QGraphicsDropShadowEffect(continue_);
  glow->setColor(Palette::withAlpha(Palette::violet(), 0.35));
  glow->setBlurRadius(24);
  glow->setOffset(0, 6);
  continue_->setGraphicsEffect(glow);
  row->addWidget(continue_);

  connect(back_, &QAbstractButton::clicked, this, &OnboardingView::goBack);
  connect(continue_, &QAbstractButton::clicked, this, &OnboardingView::goForward);
  return footer;
}

void OnboardingView::goBack() {
  // On the first step previousStep is empty and nothing happens; the Back button is disabled there
  // too.
  if (auto previous = previousStep(step_)) setStep(*previous);
}

void OnboardingView::goForward() {
  if (auto next = nextStep(step_)) {
    setStep(*next);
  } else {
    // The card on show is the user's choice, the recommended one included.
    modelChoice_->commit();
    // Committing happens before the callback, so whatever the callback does next already sees the
    // chosen model.
    if (onFinish_) onFinish_();
  }
}

void OnboardingView::setStep(OnboardingStep step) {
  // Choosing the step already on show does nothing; rebuilding it would end that page's own state,
  // such as a microphone test.
  if (step == step_) return;
  step_ = step;
  showPage();
}

std::unique_ptr<QWidget> OnboardingView::makePage(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome:
      return std::make_unique<WelcomeStep>();
    case OnboardingStep::mic:
      return std::make_unique<MicStep>(services_.audio.get());
    case OnboardingStep::keyAccess:
      return std::make_unique<KeyAccessStep>(services_.canObserveKeys, services_.showKeyHelp);
    case OnboardingStep::hotkey:
      return std::make_unique<HotkeyStep>(services_.preferences, services_.keyBinding);
    case OnboardingStep::model:
      return std::make_unique<ModelStep>(*modelChoice_);
  }
  // Reached only for a step value outside the switch's cases, which then shows an empty page.
  return std::make_unique<QWidget>();
}

// The old page goes at once and the new one fades in (unless the desktop asks for reduced
// motion); the previous page's own state (a running microphone test) ends with it.
void OnboardingView::showPage() {
  const bool replacing = page_ != nullptr;
  // The old page is deleted before the new one is made, so only one page sits in the content
  // layout at a time.
  delete page_;
  page_ = makePage(step_).release();
  content_->addWidget(page_);
  // The first page, shown from the constructor, never fades in; only replacements do.
  if (animated_ && replacing && !AnimationTick::forApplication().reducesMotion()) {
    auto* fade = new QGraphicsOpacityEffect(page_);
    page_->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", page_);
    animation->setDuration(kFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(pageCurve());
    // Once the fade ends the effect is removed, so the page paints without offscreen opacity
    // rendering. The animation is owned by the page, so it goes away if the page is replaced
    // mid-fade.
    connect(animation, &QPropertyAnimation::finished, page_,
            [page = page_] { page->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  }
  const bool last = !nextStep(step_);
  back_->setEnabled(previousStep(step_).has_value());
  continue_->setText(last ? QStringLiteral("Start dictating") : QStringLiteral("Continue"));
  continue_->setSymbol(last ? QStringLiteral("sparkles") : QStringLiteral("arrow.right"));
  // The step's value minus one is the dots' 0-based index: a step whose value is 1 lights the
  // first dot.
  dots_->setCurrent(int(step_) - 1);
}

}  // namespace murmelo
