/*
 * Builds the welcome page: a breathing waveform above a headline and one line of text, with
 * stretches above and below keeping the group centred vertically. The headline is its own small
 * widget, so that it can paint the product name in the brand gradient between plain text.
 */
#include "onboarding/views/WelcomeStep.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "onboarding/views/PageParts.h"
#include "ui/Waveform.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace murmelo {
namespace {

// "Welcome to Murmelo." with the product name filled with the brand gradient.
class Headline : public QWidget {
 public:
  explicit Headline(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    // The two extra pixels add slack to the measured width, so the last character is not clipped.
    return {int(metrics.horizontalAdvance(kLead + kName + kEnd)) + 2, int(metrics.height())};
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const double baseline = metrics.ascent();
    painter.setPen(Palette::textPrimary());
    painter.drawText(QPointF(0, baseline), kLead);
    const double nameX = metrics.horizontalAdvance(kLead);
    const double nameWidth = metrics.horizontalAdvance(kName);
    // The gradient spans only the name's rectangle, so it runs across "Murmelo" from start to end
    // and not across the whole line.
    painter.setPen(QPen(QBrush(Palette::brandGradient(QRectF(nameX, 0, nameWidth, height()))), 1));
    painter.drawText(QPointF(nameX, baseline), kName);
    painter.setPen(Palette::textPrimary());
    // The full stop starts where the name ends, so the three parts read as one unbroken line.
    painter.drawText(QPointF(nameX + nameWidth, baseline), kEnd);
  }

 private:
  const QString kLead = QStringLiteral("Welcome to ");
  const QString kName = QStringLiteral("Murmelo");
  const QString kEnd = QStringLiteral(".");
};

}  // namespace

WelcomeStep::WelcomeStep(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(32);
  // Stretches before and after the content share the spare height equally, which keeps the group
  // in the middle of the page.
  column->addStretch(1);
  auto* waveform = new Waveform(80, WaveformMode::breathing, 72, {}, false, this);
  waveform->setFixedWidth(420);
  column->addWidget(waveform, 0, Qt::AlignHCenter);

  auto* words = new QVBoxLayout;
  words->setSpacing(12);
  auto* headline = new Headline(this);
  headline->setFont(Typography::brandFont(42, QFont::Bold));
  words->addWidget(headline, 0, Qt::AlignHCenter);
  QLabel* line = PageParts::label(
      QStringLiteral("Dictate 4× faster than you type. Let’s set it up — 5 quick steps."),
      Typography::bodyLarge(), Palette::textSecondary(), this);
  line->setAlignment(Qt::AlignCenter);
  line->setWordWrap(true);
  words->addWidget(line);
  column->addLayout(words);
  column->addStretch(1);
}

}  // namespace murmelo
