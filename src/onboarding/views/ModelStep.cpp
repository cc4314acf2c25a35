/*
 * Builds the model page and keeps it in step with a shared ModelChoice. The constructor makes one
 * ModelCard per catalogue entry in two rows, Whisper over Parakeet, and a download row below them
 * with an icon, a sentence, a DownloadBar, a percentage and an action button. Clicks on a card or
 * on the action only call into the choice. The choice's changed signal drives refresh, which
 * re-reads its selection, status, progress, installed models, recommendation and estimates, and
 * repaints both the cards and the download row from them.
 */
#include "onboarding/views/ModelStep.h"

#include "ui/CapsuleButton.h"
#include "ui/Palette.h"
#include "ui/SymbolFont.h"
#include "ui/Typography.h"
#include "onboarding/ModelChoice.h"
#include "onboarding/ModelRecommendation.h"
#include "onboarding/OnboardingCatalogue.h"
#include "onboarding/views/ModelCard.h"
#include "onboarding/views/PageParts.h"
#include "transcription/ModelVariant.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace murmelo {

// A thin violet progress bar on a faint track.
class DownloadBar : public QWidget {
 public:
  // A fixed 6-pixel height gives the rounded ends a 3-pixel radius, half the height.
  explicit DownloadBar(QWidget* parent) : QWidget(parent) { setFixedSize(180, 6); }

  double fraction() const { return fraction_; }
  // Out-of-range values are clamped before the repaint, so the filled part never spills past the
  // track: 1.4 draws as full and -0.2 as empty.
  void setFraction(double fraction) {
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const double radius = track.height() / 2;
    QPainterPath whole;
    whole.addRoundedRect(track, radius, radius);
    painter.fillPath(whole, Palette::white(0.1));
    // Nothing is filled at zero, so the track alone shows before any progress arrives.
    if (fraction_ <= 0) return;
    QPainterPath done;
    // The filled part starts at the track's left edge and is as wide as the fraction of it: at
    // 0.25 on the 180-pixel track, 45 pixels.
    done.addRoundedRect(
        QRectF(track.left(), track.top(), track.width() * fraction_, track.height()), radius,
        radius);
    painter.fillPath(done, Palette::violet());
  }

 private:
  double fraction_ = 0;
};

namespace {

// Looks up a catalogue entry by id. An unknown or empty id falls back to the catalogue's first
// entry, so the name and size texts always have an entry to read.
const CatalogueEntry& entryOf(const QString& id) {
  const CatalogueEntry* entry = findCatalogueEntry(id);
  return entry ? *entry : onboardingCatalogue().front();
}

}  // namespace

ModelStep::ModelStep(ModelChoice& choice, QWidget* parent) : QWidget(parent), choice_(choice) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(PageParts::head(
      QStringLiteral("Pick an AI model"),
      QStringLiteral("All models run on-device. Larger = more accurate, slower, more disk."),
      this));

  // One row of cards per family, each in the catalogue's order of accuracy; the spacing is
  // tighter than on the other pages so that both rows fit the window's height.
  auto* whisper = new QHBoxLayout;
  auto* parakeet = new QHBoxLayout;
  for (const CatalogueEntry& entry : onboardingCatalogue()) {
    auto* card = new ModelCard(entry, this);
    // A click only selects the model in the choice; the cards' outlines change later, when the
    // choice's changed signal runs refresh.
    connect(card, &QAbstractButton::clicked, this,
            [this, id = QLatin1String(entry.id)] { choice_.select(id); });
    // The family of the entry's variant decides the row; anything that is not Parakeet goes to the
    // Whisper row.
    const bool isParakeet = catalogueVariant(entry).family == ModelFamily::parakeet;
    (isParakeet ? parakeet : whisper)->addWidget(card);
    cards_ << card;
  }
  auto* cards = new QVBoxLayout;
  cards->setSpacing(2);
  cards->addWidget(PageParts::label(QStringLiteral("Whisper · 99 languages"), Typography::caption(),
                                    Palette::textTertiary(), this));
  whisper->setSpacing(10);
  cards->addLayout(whisper);
  cards->addWidget(PageParts::label(
      QStringLiteral("Parakeet · English, v3 also 24 more European languages · weights by "
                     "NVIDIA, CC-BY-4.0"),
      Typography::caption(), Palette::textTertiary(), this));
  parakeet->setSpacing(10);
  cards->addLayout(parakeet);
  column->addLayout(cards);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  icon_ = PageParts::label(SymbolFont::glyph(QStringLiteral("arrow.down.circle")),
                           SymbolFont::font(15), Palette::violetLight(), this);
  row->addWidget(icon_);
  text_ = PageParts::label({}, Typography::label(), Palette::textPrimary(), this);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
  bar_ = new DownloadBar(this);
  row->addWidget(bar_);
  percent_ = PageParts::label({}, Typography::monoCaption(), Palette::textTertiary(), this);
  // The percentage label is at least as wide as "100%", so the bar and the button do not shift as
  // the number's digits change.
  percent_->setMinimumWidth(
      QFontMetrics(Typography::monoCaption()).horizontalAdvance(QStringLiteral("100%")));
  percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(percent_);
  action_ = PageParts::outlineButton(QStringLiteral("Download"), this, 12, 5);
  row->addWidget(action_);
  column->addWidget(PageParts::card(row, 18, 10, this));
  column->addStretch(1);

  // One button does both jobs: while a download runs it cancels it, and in every other status it
  // starts a download, which also serves as Retry.
  connect(action_, &QAbstractButton::clicked, this, [this] {
    if (choice_.status() == ModelChoice::Status::downloading) {
      choice_.cancel();
    } else {
      choice_.download();
    }
  });
  // Connecting first and then calling refresh once means the page shows the choice's current state
  // at once, not only after its next change.
  connect(&choice_, &ModelChoice::changed, this, &ModelStep::refresh);
  refresh();
}

// Finds a card by comparing its object name with the id, which is what refresh also relies on; an
// unknown id gives null.
ModelCard* ModelStep::card(const QString& id) const {
  for (ModelCard* card : cards_) {
    if (card->objectName() == id) return card;
  }
  return nullptr;
}

QString ModelStep::downloadText() const {
  return text_->text();
}
QString ModelStep::percentText() const {
  return percent_->text();
}
double ModelStep::barFraction() const {
  return bar_->fraction();
}

void ModelStep::refresh() {
  const QString selected = choice_.selectedID();
  // Exactly the card whose object name equals the selected id is marked chosen; the others are
  // cleared.
  for (ModelCard* card : cards_) card->setChosen(card->objectName() == selected);
  const QString name = QLatin1String(entryOf(selected).name);
  const ModelChoice::Status status = choice_.status();
  const bool downloading = status == ModelChoice::Status::downloading;
  bar_->setVisible(downloading);
  percent_->setVisible(downloading);
  // The action shows while downloading (as Cancel), when nothing is downloaded (Download), and
  // after a failure only if the model is not on disk. A model that is installed but failed to load
  // gets no button, since another download would not help.
  action_->setVisible(status == ModelChoice::Status::downloading ||
                      status == ModelChoice::Status::notDownloaded ||
                      (status == ModelChoice::Status::failed && !choice_.isInstalled(selected)));
  QString symbol = QStringLiteral("arrow.down.circle");
  QColor colour = Palette::violetLight();
  switch (status) {
    case ModelChoice::Status::downloading: {
      text_->setText(QStringLiteral("Downloading %1…").arg(name));
      const double fraction = choice_.fraction();
      bar_->setFraction(fraction);
      // The percentage is floored, so it reads 100% only once the fraction reaches 1; a fraction
      // of 0.427 shows 42%.
      percent_->setText(QStringLiteral("%1%").arg(int(std::floor(fraction * 100))));
      action_->setText(QStringLiteral("Cancel"));
      break;
    }
    // Loading keeps the default download arrow and violet and leaves the action's text alone,
    // since the action is hidden in this status.
    case ModelChoice::Status::loading:
      text_->setText(
          QStringLiteral("%1 is downloaded; loading it for your next dictation…").arg(name));
      break;
    case ModelChoice::Status::installed:
      text_->setText(QStringLiteral("%1 is installed and ready.").arg(name));
      symbol = QStringLiteral("checkmark.circle.fill");
      colour = Palette::green();
      break;
    case ModelChoice::Status::failed:
      // Whether the model is on disk picks the wording: an installed model failed to load, a
      // missing one failed to download. The choice's failure text follows the colon.
      text_->setText((choice_.isInstalled(selected)
                          ? QStringLiteral("%1 could not be loaded: %2")
                          : QStringLiteral("%1 could not be downloaded: %2"))
                         .arg(name, choice_.failure()));
      symbol = QStringLiteral("exclamationmark.triangle");
      colour = Palette::amber();
      action_->setText(QStringLiteral("Retry"));
      break;
    case ModelChoice::Status::notDownloaded:
      text_->setText(QStringLiteral("%1 is not downloaded yet (%2).")
                         .arg(name, catalogueSizeText(entryOf(selected))));
      action_->setText(QStringLiteral("Download"));
      break;
  }
  // The icon is recoloured through its palette's WindowText, the role the label's colour was set
  // with.
  icon_->setText(SymbolFont::glyph(symbol));
  QPalette palette = icon_->palette();
  palette.setColor(QPalette::WindowText, colour);
  icon_->setPalette(palette);
  // The action's text may have changed, so its size hint is refreshed for the row's layout.
  action_->updateGeometry();
  for (ModelCard* card : cards_) {
    const QString id = card->objectName();
    card->setInstalled(choice_.isInstalled(id));
    card->setRecommended(id == choice_.recommendedID());
    // A non-positive estimate counts as unknown and clears the card's estimate text, as happens
    // while the machine's speed is not yet measured.
    const double seconds = choice_.estimateSeconds(id);
    card->setEstimate(seconds > 0 ? ModelRecommendation::estimateText(seconds) : QString());
  }
}

}  // namespace murmelo
