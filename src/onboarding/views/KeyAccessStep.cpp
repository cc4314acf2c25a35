/*
 * Builds the key-access page and keeps its status line in step with the injected canObserveKeys
 * check. refresh asks the check once and shows the result. It keeps recheck_ running only while
 * keys cannot be seen, so the timer polls once a second until access appears and then stops
 * itself.
 */
#include "onboarding/views/KeyAccessStep.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "onboarding/views/PageParts.h"
#include "onboarding/views/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace murmelo {
namespace {

constexpr int kRecheckMs = 1000;

}  // namespace

KeyAccessStep::KeyAccessStep(std::function<bool()> canObserveKeys,
                             std::function<void(QWidget*)> showHelp, QWidget* parent)
    : QWidget(parent), canObserveKeys_(std::move(canObserveKeys)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  column->addWidget(PageParts::head(
      QStringLiteral("Enable paste-anywhere"),
      QStringLiteral("Murmelo listens for your hotkey in every app and inserts text at your "
                     "cursor. On an X11 desktop and on KDE Plasma that just works; elsewhere on "
                     "Wayland your user needs to read the keyboard, through the “input” "
                     "group, or a desktop shortcut has to start and stop dictation."),
      this));

  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  row->addWidget(PageParts::iconTile(QStringLiteral("keyboard"), this));
  row->addWidget(PageParts::cardTitle(QStringLiteral("Key access"),
                                      QStringLiteral("Required to notice your hotkey in any app"),
                                      this));
  row->addStretch(1);
  auto* help = PageParts::primaryButton(QStringLiteral("Show Me How"), this);
  row->addWidget(help);
  column->addWidget(PageParts::card(row, 24, 24, this));
  // showHelp is moved into the lambda, and a null one makes the button do nothing. The help gets
  // the top-level window, not this page, as its parent.
  connect(help, &QAbstractButton::clicked, this, [this, showHelp = std::move(showHelp)] {
    if (showHelp) showHelp(window());
  });

  status_ = new StatusLine(this);
  column->addWidget(status_);
  column->addWidget(PageParts::label(
      QStringLiteral(
          "After you grant access, come back to this window. We’ll detect it automatically."),
      Typography::caption(), Palette::textTertiary(), this));
  column->addStretch(1);

  recheck_.setInterval(kRecheckMs);
  connect(&recheck_, &QTimer::timeout, this, &KeyAccessStep::refresh);
  // Called once here, so the page opens with a status and the timer is already running if keys
  // cannot be seen.
  refresh();
}

void KeyAccessStep::refresh() {
  // A null check counts as keys not being seen, so the page keeps polling.
  const bool observed = canObserveKeys_ && canObserveKeys_();
  if (observed) {
    status_->showGood(QStringLiteral("Murmelo can see your hotkey."));
    recheck_.stop();
  } else {
    status_->showProblem(QStringLiteral("Murmelo cannot see your keys yet."),
                         QStringLiteral("“Show Me How” explains the one step it takes."));
    // Calling start() on a running QTimer restarts it, so each refresh from a tick just re-arms
    // the one-second interval.
    recheck_.start();
  }
}

}  // namespace murmelo
