/*
 * Builds the microphone page around an optional MicrophoneCheck: a card with the test button, a
 * status line, and a hidden meter with a live waveform. Without an AudioInput there is no check,
 * so the button stays disabled and the page only reports the missing sound server. Otherwise the
 * button toggles the check's capture, and the check drives the page through its signals.
 * statusChanged updates the status line, and runningChanged shows or hides the meter and relabels
 * the button.
 */
#include "onboarding/views/MicStep.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "onboarding/MicrophoneCheck.h"
#include "onboarding/views/PageParts.h"
#include "onboarding/views/StatusLine.h"
#include "ui/Waveform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace murmelo {

MicStep::MicStep(AudioInput* audio, QWidget* parent) : QWidget(parent) {
  if (audio) check_ = std::make_unique<MicrophoneCheck>(*audio);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  column->addWidget(PageParts::head(
      QStringLiteral("Grant microphone access"),
      QStringLiteral("Murmelo needs your mic to hear you speak. Audio stays on this computer — "
                     "nothing is uploaded."),
      this));

  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  row->addWidget(PageParts::iconTile(QStringLiteral("mic.fill"), this));
  row->addWidget(PageParts::cardTitle(QStringLiteral("Microphone"),
                                      QStringLiteral("Listens only while hotkey is held"), this));
  row->addStretch(1);
  test_ = PageParts::primaryButton(QStringLiteral("Test Microphone"), this);
  test_->setEnabled(check_ != nullptr);
  row->addWidget(test_);
  column->addWidget(PageParts::card(row, 24, 24, this));

  status_ = new StatusLine(this);
  column->addWidget(status_);

  meter_ = new QWidget(this);
  auto* meter = new QHBoxLayout(meter_);
  meter->setContentsMargins(0, 0, 0, 0);
  meter->setSpacing(12);
  LevelProvider level;
  // With no check the provider stays empty; otherwise it reads the level from the check this page
  // owns.
  if (check_) level = [check = check_.get()] { return check->level(); };
  waveform_ = new Waveform(48, WaveformMode::listening, 32, level, false, meter_);
  waveform_->setFixedWidth(48 * 6);
  meter->addWidget(waveform_);
  meter->addWidget(PageParts::label(QStringLiteral("Speak now — the test stops after 10 seconds."),
                                    Typography::caption(), Palette::textTertiary(), meter_));
  meter->addStretch(1);
  meter_->hide();
  column->addWidget(meter_);
  column->addStretch(1);

  if (!check_) {
    status_->showProblem(QStringLiteral("Murmelo cannot reach a sound server in this session."));
    // Returning here leaves the button unconnected, which matches its disabled state.
    return;
  }
  connect(test_, &QAbstractButton::clicked, this, [this] {
    if (check_->isRunning()) {
      check_->stop();
    } else {
      startTest();
    }
  });
  connect(check_.get(), &MicrophoneCheck::statusChanged, this, &MicStep::showStatus);
  connect(check_.get(), &MicrophoneCheck::runningChanged, this, &MicStep::showRunning);
  // Asking the sound server may take a moment; the page draws first.
  QTimer::singleShot(0, check_.get(), &MicrophoneCheck::refreshStatus);
}

// Defined here, where MicrophoneCheck is a complete type, because std::unique_ptr must see that
// type to destroy it.
MicStep::~MicStep() = default;

void MicStep::startTest() {
  if (check_) check_->start();
}

void MicStep::showStatus() {
  // Only connected when check_ exists, so it is non-null here.
  const MicrophoneStatus& status = check_->status();
  if (status.available) {
    status_->showGood(QStringLiteral("Microphone ready."), status.source);
  } else {
    status_->showProblem(status.problem, status.source);
  }
}

void MicStep::showRunning(bool running) {
  meter_->setVisible(running);
  test_->setText(running ? QStringLiteral("Stop Test") : QStringLiteral("Test Microphone"));
  // The two labels differ in width, so the button's size hint changes and the layout must
  // recompute it.
  test_->updateGeometry();
}

}  // namespace murmelo
