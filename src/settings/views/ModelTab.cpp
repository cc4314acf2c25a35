/*
 * Builds the Model settings page. It has a restart banner, a picker of installed models bound to
 * the variant preference, a language row, a collapsible Advanced group with temperature and
 * beam-size rows, and a list of download rows for variants not yet on disk. Three refresh paths
 * keep the page current. refreshInstalled rebuilds the picker and download rows from the store,
 * and runs again, queued, after each install. refreshOptionNotes rewrites the three option
 * descriptions for the stored variant. refreshBanner shows either the transcription service's
 * switch progress or, when there is no service, a restart prompt if the variant has changed since
 * the first show.
 */
#include "settings/views/ModelTab.h"

#include "core/Preferences.h"
#include "ui/Palette.h"
#include "ui/Typography.h"
#include "settings/ModelOptionNotes.h"
#include "settings/views/ModelDownloadRow.h"
#include "ui/PreferenceBinding.h"
#include "settings/views/RestartBanner.h"
#include "settings/views/SettingsContext.h"
#include "settings/views/SettingsControls.h"
#include "settings/views/SettingsRow.h"
#include "transcription/InstalledModels.h"
#include "transcription/ModelDownloads.h"
#include "transcription/TranscriptionService.h"
#include "ui/TextLabel.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace murmelo {

ModelTab::ModelTab(const SettingsContext& context, ModelDownloads& downloads, QWidget* parent)
    : SettingsPage(
          QStringLiteral("Model"),
          QStringLiteral("All run on-device. Bigger models = more accurate, slower, more disk."),
          parent),
      context_(context),
      downloads_(downloads) {
  Preferences& prefs = context.preferences;
  banner_ = new RestartBanner;
  // A restart request from the banner is forwarded to the context's restartApplication when one is
  // supplied, and ignored otherwise.
  connect(banner_, &RestartBanner::restartRequested, this, [this] {
    if (context_.restartApplication) context_.restartApplication();
  });
  addWidget(banner_);
  addSpacing(8);

  auto* active = new QWidget;
  auto* activeLayout = new QHBoxLayout(active);
  activeLayout->setContentsMargins(0, 0, 0, 0);
  picker_ = new QComboBox;
  picker_->setObjectName(QLatin1String(keys::modelVariant));
  picker_->setFixedWidth(280);
  // Shown in place of the picker when no model is installed.
  downloading_ =
      makeTextLabel(QStringLiteral("Downloading…"), Typography::caption(), Palette::textTertiary());
  activeLayout->addWidget(picker_);
  activeLayout->addWidget(downloading_);
  // Bound before any items exist; refreshInstalled later fills the picker and sets its index with
  // signals blocked.
  PreferenceBinding::bindChoice(*picker_, prefs, QLatin1String(keys::modelVariant));
  addRow(QStringLiteral("Active model"),
         QStringLiteral("A new choice loads at once; the current one transcribes until then."),
         active);
  languageRow_ = addRow(QStringLiteral("Primary language"), QString(),
                        SettingsControls::choice(prefs, keys::modelLanguage, kLanguages, 160));
  // makeAdvancedGroup assigns temperatureRow_ and beamRow_, which refreshOptionNotes dereferences,
  // so it has to run before the constructor ends with that call.
  addWidget(makeAdvancedGroup());

  addSpacing(20);
  QFont header = Typography::label();
  header.setWeight(QFont::Medium);
  addWidget(makeTextLabel(QStringLiteral("Download models"), header, Palette::textPrimary()));
  addSpacing(2);
  addWidget(makeTextLabel(QStringLiteral("Models are fetched once, checked, and then run locally."),
                          Typography::caption(), Palette::textTertiary()));
  // Parakeet's weights ask for credit and the licence's address (in About's licences).
  auto* credit = makeTextLabel(
      QStringLiteral("Parakeet weights by NVIDIA, licensed CC-BY-4.0 (see About › Licences)."),
      Typography::caption(), Palette::textTertiary());
  credit->setObjectName(QStringLiteral("parakeetCredit"));
  credit->setWordWrap(true);
  addWidget(credit);
  auto* rows = new QWidget;
  downloadRows_ = new QVBoxLayout(rows);
  downloadRows_->setContentsMargins(0, 4, 0, 0);
  downloadRows_->setSpacing(0);
  addWidget(rows);
  finish();

  // Connected only after every row exists, since the callback touches the banner and all three
  // option rows.
  PreferenceBinding::follow(*this, prefs, QLatin1String(keys::modelVariant), [this] {
    refreshBanner();
    refreshOptionNotes();
  });
  if (context.transcription) {
    connect(context.transcription, &TranscriptionService::stateChanged, this,
            &ModelTab::refreshBanner);
  }
  // Queued: the finished row is still inside its own signal when the model is installed.
  connect(
      &downloads_, &ModelDownloads::installed, this, [this] { refreshInstalled(); },
      Qt::QueuedConnection);
  // This is the first fill. The banner waits for showEvent, which records the starting variant.
  refreshInstalled();
  refreshOptionNotes();
}

// The language, temperature and beam rows say what they do for the chosen model.
void ModelTab::refreshOptionNotes() {
  // The notes come from the stored preference, not the picker, so they are still set when the
  // picker has no selection.
  const ModelOptionNotes notes =
      ModelOptionNotes::forVariant(context_.preferences.string(QLatin1String(keys::modelVariant)));
  languageRow_->setDescription(notes.language);
  temperatureRow_->setDescription(notes.temperature);
  beamRow_->setDescription(notes.beam);
}

QWidget* ModelTab::makeAdvancedGroup() {
  Preferences& prefs = context_.preferences;
  auto* group = new QWidget;
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(0, 16, 0, 16);
  column->setSpacing(0);
  auto* toggle = new QToolButton;
  toggle->setObjectName(QStringLiteral("advanced"));
  toggle->setText(QStringLiteral("Advanced"));
  toggle->setCheckable(true);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(Qt::RightArrow);
  toggle->setFont(Typography::label());
  toggle->setCursor(Qt::PointingHandCursor);
  column->addWidget(toggle, 0, Qt::AlignLeft);

  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  temperatureRow_ = new SettingsRow(
      QStringLiteral("Temperature"), QString(),
      SettingsControls::slider(prefs, keys::modelTemperature, 0, 1000, 1000, 140), false);
  rows->addWidget(temperatureRow_);
  beamRow_ =
      new SettingsRow(QStringLiteral("Beam size"), QString(),
                      SettingsControls::textField(prefs, keys::modelBeamSize, QString(), 70), true);
  rows->addWidget(beamRow_);
  // The group starts collapsed. Toggling shows or hides body and turns the arrow between right and
  // down.
  body->setVisible(false);
  column->addWidget(body);
  // body is the connection's context, so the connection ends when body is destroyed.
  connect(toggle, &QToolButton::toggled, body, [toggle, body](bool open) {
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    body->setVisible(open);
  });
  return group;
}

void ModelTab::showEvent(QShowEvent* event) {
  // The first show records the variant in use, and later shows keep it, so choosing that variant
  // again hides the banner.
  if (initialVariant_.isEmpty()) {
    initialVariant_ = context_.preferences.string(QLatin1String(keys::modelVariant));
  }
  refreshBanner();
  SettingsPage::showEvent(event);
}

bool ModelTab::isRestartBannerShown() const {
  return !banner_->isHidden();
}

void ModelTab::refreshBanner() {
  // When a service exists, initialVariant_ plays no part and the banner shows progress instead.
  if (context_.transcription) {
    showSwitchProgress();
    return;
  }
  const QString variant = context_.preferences.string(QLatin1String(keys::modelVariant));
  banner_->setModelName(displayName(variant));
  // Before the first show initialVariant_ is empty and the banner stays hidden. After that it
  // shows whenever the stored variant differs from the recorded one.
  banner_->setVisible(!initialVariant_.isEmpty() && initialVariant_ != variant);
}

// The engine takes up a new choice itself: the banner says how far that has got, while the
// model in use goes on transcribing, and offers a restart only when the switch failed.
void ModelTab::showSwitchProgress() {
  const TranscriptionService& engine = *context_.transcription;
  const LoadState& state = engine.state();
  const QString current = displayName(engine.loadedVariant());
  QString text;
  bool offerRestart = false;
  // Four cases: a switch under way; a ready engine with a message, which offers a restart; a ready
  // engine with nothing to say; and any other state, which shows the state's own text.
  if (state.kind == LoadState::Case::ready && !state.switchingTo.isEmpty()) {
    // A negative progress means loading with no known share. Otherwise the share is clamped into
    // 0..1 and turned into a whole percent, so 0.375 shows 37%.
    text = state.progress < 0
               ? QStringLiteral("Loading %1 — %2 transcribes until it is ready.")
               : QStringLiteral("Downloading %1 (%3%) — %2 transcribes until it is ready.");
    text =
        text.arg(state.switchingTo, current).arg(int(std::clamp(state.progress, 0.0, 1.0) * 100));
  } else if (state.kind == LoadState::Case::ready && !state.message.isEmpty()) {
    text = state.message + QStringLiteral(". %1 goes on transcribing.").arg(current);
    offerRestart = true;
  } else if (state.kind == LoadState::Case::ready) {
    text = QString();
  } else {
    text = state.statusText();
  }
  banner_->setMessage(text, offerRestart);
  // An idle state hides the banner even when statusText returns text, and empty text hides it in
  // every state.
  banner_->setVisible(!text.isEmpty() && state.kind != LoadState::Case::idle);
}

// The installed list and the rows of the models still to fetch, read from disk each time.
void ModelTab::refreshInstalled() {
  // One read of the store is used both to fill the picker and to choose between the picker and the
  // downloading label.
  const std::vector<InstalledModel> installed = downloads_.store().installed();
  {
    // Blocking signals keeps clear, addItem and setCurrentIndex from emitting the picker's change
    // signals while the list is refilled.
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    for (const InstalledModel& model : installed) {
      picker_->addItem(QStringLiteral("%1 · %2 MB").arg(model.name).arg(model.sizeMB), model.id);
    }
    picker_->setCurrentIndex(
        picker_->findData(context_.preferences.string(QLatin1String(keys::modelVariant))));
  }
  picker_->setVisible(!installed.empty());
  downloading_->setVisible(installed.empty());

  // Each item's widget is deleted before the item itself; for an item without a widget, widget()
  // is null and deleting null does nothing.
  while (QLayoutItem* item = downloadRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const ModelVariant& variant : downloads_.store().variants()) {
    const QString id = QLatin1String(variant.id);
    // Variants with an installed path are skipped, so a model that has just been installed drops
    // out of the list on the next refresh.
    if (!downloads_.store().installedModelPath(id).isEmpty()) continue;
    // The name says "(EN)" for the English-only ones; the others say what they speak.
    const QString languages = QLatin1String(variant.languages) == QLatin1String("en")
                                  ? QString()
                                  : QStringLiteral(" · ") + QLatin1String(variant.languagesText);
    downloadRows_->addWidget(new ModelDownloadRow(
        displayName(id) + languages, variant.sizeBytes > 0 ? variant.sizeBytes : variant.shownBytes,
        downloads_.task(id)));
  }
}

}  // namespace murmelo
