/*
 * Renders every settings tab, and a few set-up states of some tabs, into the screenshot studio's
 * folder. Before any picture it seeds the studio's shared preferences and model folder with fixed
 * models, a style, a model choice and two replacements. Each picture comes from a SettingsView
 * built on contextFor, with the tab picked through the shared settings navigator and events
 * settled before saving. The trigger and slow-live-text pictures build views of their own with one
 * context field swapped, and the last step leaves the navigator on the general tab.
 */
#include "app/screenshots/ScreenshotStudio.h"

#include "core/Preferences.h"
#include "overlay/views/OverlayStylePicker.h"
#include "overlay/views/StyleCard.h"
#include "settings/ComponentLicenses.h"
#include "settings/SettingsNavigator.h"
#include "settings/views/AboutTab.h"
#include "ui/CapsuleButton.h"
#include "hotkey/views/DesktopTriggerPanel.h"
#include "settings/views/LicensesSheet.h"
#include "settings/views/SettingsView.h"
#include "text/TextProcessor.h"
#include "transcription/ModelStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>

namespace murmelo {
namespace {

// Passed to each OverlayStylePicker's pinClock so its animated previews are frozen at the same
// moment in every run.
constexpr double kPictureTime = 0.35;  // seconds into the previews' animation

// Two installed models of fixed sizes, so the model page lists them.
void installFakeModels(const ModelStore& models) {
  const std::pair<const char*, qint64> installed[] = {{"openai_whisper-base.en", 142'000'000},
                                                      {"openai_whisper-small", 466'000'000}};
  for (const auto& [id, size] : installed) {
    const QString folder = models.folder() + QLatin1Char('/') + QLatin1String(id);
    // mkpath also makes the models folder itself when it is missing; if that fails, the open below
    // fails and that model is simply not listed.
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/model.bin"));
    if (file.open(QIODevice::WriteOnly)) file.resize(size);  // sparse: no real bytes written
  }
}

// Runs queued events a few rounds over, so work posted by one round (tab switches, layout,
// repaints) has happened before a picture is taken.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Fixes everything a SettingsView would otherwise read from the machine: launch-at-login files go
// into the studio's scratch folder, the input device name and build number are constant, and live
// text is always judged fast enough with no message. The empty functions and key binding leave
// those actions unset.
SettingsContext contextFor(const ScreenshotStudio& studio) {
  const WindowContext& window = studio.context();
  return SettingsContext{
      .preferences = window.preferences,
      .navigator = window.settingsNav,
      .models = window.models,
      .launchAtLogin = LaunchAtLogin(studio.scratchPath(QStringLiteral("autostart")),
                                     QStringLiteral("/usr/bin/murmelo")),
      .restartApplication = {},
      .inputDeviceName = [] { return QStringLiteral("Built-in Audio Analog Stereo"); },
      .openSoundSettings = {},
      .shortVersion = QCoreApplication::applicationVersion(),
      .buildNumber = QStringLiteral("1"),
      .licensesFile = ComponentLicenses::defaultFilePath(),
      .keyBinding = {},
      .liveTextVerdict =
          [] {
            return LivePassBudget::Verdict{true, {}};
          },
      .makeOverlayStylePicker = &makeOverlayStylePicker,
  };
}

// The General page where the loaded model is too slow for words while speaking.
void writeSlowLiveTextScreenshot(ScreenshotStudio& studio) {
  SettingsContext context = contextFor(studio);
  // The real judge with fixed inputs, so the page shows the message it gives for them.
  context.liveTextVerdict = [] { return LivePassBudget::judge(QStringLiteral("Medium"), 1.4); };
  SettingsView view(std::move(context));
  const QSize size(SettingsView::kWidth, SettingsView::kHeight);
  view.resize(size);
  view.show();
  // The view follows the shared navigator, so the tab is chosen after the view exists and is
  // shown, then settled before saving.
  studio.context().settingsNav.setSelectedTabID(QStringLiteral("general"));
  settle();
  studio.save(view, QStringLiteral("settings-general-live-text-too-slow"), size);
}

// The hotkey page where the desktop binds the key: KDE's portal chord, the GNOME Shell
// extension's chord for Left Super, and GNOME's shortcut offered, refused for a chord another
// shortcut has, and added.
void writeDesktopTriggerScreenshots(ScreenshotStudio& studio) {
  const QSize size(SettingsView::kWidth, SettingsView::kHeight);
  // Builds a fresh view for each binding, since the binding is fixed when the view is made. With
  // `click` the add button is pressed only after the page has settled, so the panel exists, and
  // events are settled again so its answer is drawn.
  auto picture = [&](DesktopKeyBinding binding, const QString& name, bool click) {
    SettingsContext context = contextFor(studio);
    context.keyBinding = std::move(binding);
    SettingsView view(std::move(context));
    view.resize(size);
    view.show();
    studio.context().settingsNav.setSelectedTabID(QStringLiteral("hotkey"));
    settle();
    if (click) {
      if (auto* panel = view.page()->findChild<DesktopTriggerPanel*>()) {
        panel->addButton().click();
      }
    }
    settle();
    studio.save(view, name, size);
  };
  picture({DesktopTrigger::Binder::kdePortal, {}, {}}, QStringLiteral("settings-hotkey-kde"),
          false);
  // The extension picture reads the key from preferences; it is removed again afterwards so the
  // GNOME pictures show the default key.
  Preferences& prefs = studio.context().preferences;
  prefs.set(QLatin1String(keys::hotkeyKeyID), QStringLiteral("left-command"));
  picture({DesktopTrigger::Binder::gnomeExtension, {}, {}},
          QStringLiteral("settings-hotkey-gnome-extension"), false);
  prefs.remove(QLatin1String(keys::hotkeyKeyID));
  // The read and bind functions share one string, so a successful bind shows on the next read;
  // with a non-empty refusal the bind writes the refusal into `error`, leaves the string alone and
  // returns false.
  auto gnome = [](std::shared_ptr<QString> bound, QString refusal) {
    return DesktopKeyBinding{DesktopTrigger::Binder::gnomeShortcut, [bound] { return *bound; },
                             [bound, refusal](const QString& accelerator, QString& error) {
                               if (!refusal.isEmpty())
                                 error = refusal;
                               else
                                 *bound = accelerator;
                               return refusal.isEmpty();
                             }};
  };
  picture(gnome(std::make_shared<QString>(), {}), QStringLiteral("settings-hotkey-gnome"), false);
  // Clicking add here is refused, so the picture shows the refusal text.
  picture(gnome(std::make_shared<QString>(),
                QStringLiteral("it is GNOME's shortcut for “Switch input source” already; free "
                               "it in GNOME's keyboard settings first")),
          QStringLiteral("settings-hotkey-gnome-taken"), true);
  picture(gnome(std::make_shared<QString>(), {}), QStringLiteral("settings-hotkey-gnome-added"),
          true);
}

}  // namespace

void writeSettingsScreenshots(ScreenshotStudio& studio) {
  const WindowContext& window = studio.context();
  installFakeModels(window.models);
  Preferences& prefs = window.preferences;
  // Fixed preferences so each page shows the same choices in every run; the model variant names
  // one of the folders installFakeModels made.
  prefs.set(QLatin1String(keys::overlayStyle), QStringLiteral("orb"));
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-base.en"));
  TextProcessor::saveReplacements(
      {TextProcessor::Replacement::make(QStringLiteral("gonna"), QStringLiteral("going to")),
       TextProcessor::Replacement::make(QStringLiteral("um"), QString())},
      prefs);

  SettingsView view(contextFor(studio));
  view.resize(SettingsView::kWidth, SettingsView::kHeight);
  view.show();
  const QSize size(SettingsView::kWidth, SettingsView::kHeight);
  // Each tab is saved twice, at 1x and 2x, as "settings-<id>" and "settings-<id>@2x".
  for (const SettingsTabInfo& tab : allSettingsTabs()) {
    window.settingsNav.setSelectedTabID(QLatin1String(tab.id));
    settle();
    // Only pages with a style picker have one; the clock is pinned after the settle so the preview
    // drawn is at kPictureTime.
    if (auto* picker = view.page()->findChild<OverlayStylePicker*>())
      picker->pinClock(kPictureTime);
    const QString name = QStringLiteral("settings-") + QLatin1String(tab.id);
    studio.save(view, name, size);
    studio.save(view, name + QStringLiteral("@2x"), size, 2.0);
  }

  // The General page further down, at the style picker's grid.
  window.settingsNav.setSelectedTabID(QStringLiteral("general"));
  settle();
  // ensureWidgetVisible needs the scroll area itself; with zero margins the halo card is scrolled
  // just into view.
  if (auto* page = qobject_cast<QScrollArea*>(view.page())) {
    if (auto* picker = page->findChild<OverlayStylePicker*>()) {
      picker->pinClock(kPictureTime);
      page->ensureWidgetVisible(&picker->card(OverlayStyle::halo), 0, 0);
      settle();
      studio.save(view, QStringLiteral("settings-general-styles"), size);
    }
  }

  // The model page after picking another model: the restart banner.
  window.settingsNav.setSelectedTabID(QStringLiteral("model"));
  settle();
  // Changing the variant while the model page is open brings up the restart banner; it is set back
  // afterwards so later pictures show the first model again.
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-small"));
  settle();
  studio.save(view, QStringLiteral("settings-model-restart"), size);
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-base.en"));

  window.settingsNav.setSelectedTabID(QStringLiteral("about"));
  settle();
  // The licenses sheet is a widget of its own, saved at its own fixed size rather than the
  // settings view's.
  LicensesSheet sheet(ComponentLicenses::load(ComponentLicenses::defaultFilePath()));
  studio.save(sheet, QStringLiteral("settings-licenses"),
              QSize(LicensesSheet::kWidth, LicensesSheet::kHeight));
  writeDesktopTriggerScreenshots(studio);
  writeSlowLiveTextScreenshot(studio);
  window.settingsNav.setSelectedTabID(QStringLiteral("general"));
}

}  // namespace murmelo
