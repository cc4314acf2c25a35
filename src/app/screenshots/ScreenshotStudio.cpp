/*
 * Sets up a throwaway environment for the picture writers and saves widgets as PNG files. The
 * constructor creates a temporary scratch folder holding preferences, history, models and
 * services, plus a WindowContext over them. isReady is false when the scratch or output folder
 * could not be made. save renders a widget into an image and counts written and failed files for
 * the command's summary.
 */
#include "app/screenshots/ScreenshotStudio.h"

#include "account/AuthService.h"
#include "core/Preferences.h"
#include "history/HistoryStore.h"
#include "platform/secrets/MemorySecretStore.h"
#include "platform/speech/SpeechEngines.h"
#include "settings/SettingsNavigator.h"
#include "transcription/EngineRunner.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QWidget>
#include <cstdio>

namespace murmelo {

// Members are built in declaration order. Preferences and secrets therefore exist before auth, and
// models before the transcription service that loads through them.
struct ScreenshotStudio::Services {
  explicit Services(const QDir& scratch)
      : preferences(scratch.filePath(QStringLiteral("preferences.json"))),
        auth(preferences, secrets),
        history(scratch.filePath(QStringLiteral("Murmelo/history.sqlite"))),
        models(scratch.filePath(QStringLiteral("models")),
               QUrl(QStringLiteral("http://127.0.0.1:9/"))),
        transcription(preferences,
                      std::make_unique<EngineRunner>(makeSpeechEngineLoader(), models)) {}

  Preferences preferences;
  MemorySecretStore secrets;
  AuthService auth;
  HistoryStore history;
  ModelStore models;
  TranscriptionService transcription;
  SettingsNavigator settingsNav;
};

ScreenshotStudio::ScreenshotStudio(const QString& outputFolder) : output_(outputFolder) {
  // On failure no services or context are made, and isReady reports that.
  if (!scratch_.isValid() || !output_.mkpath(QStringLiteral("."))) return;
  QDir scratch(scratch_.path());
  scratch.mkpath(QStringLiteral("Murmelo"));
  services_ = std::make_unique<Services>(scratch);
  context_ = std::make_unique<WindowContext>(WindowContext{
      services_->preferences, services_->auth, services_->history, services_->transcription,
      services_->models, services_->settingsNav, nullptr, [] {}, [] {}});
}

ScreenshotStudio::~ScreenshotStudio() = default;

bool ScreenshotStudio::isReady() const {
  return context_ != nullptr;
}

QString ScreenshotStudio::scratchPath(const QString& name) const {
  QDir scratch(scratch_.path());
  scratch.mkpath(name);
  return scratch.filePath(name);
}

bool ScreenshotStudio::save(QWidget& widget, const QString& name, QSize size,
                            qreal devicePixelRatio) {
  // An empty size falls back to the widget's size hint, which is kept at least 1x1.
  if (size.isEmpty()) size = widget.sizeHint().expandedTo(QSize(1, 1));
  widget.resize(size);
  widget.ensurePolished();
  if (QLayout* layout = widget.layout()) layout->activate();
  // The image holds size times the ratio in pixels, so 960x640 at 2.0 becomes 1920x1280, painted
  // at the logical size.
  QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
  const QString path = output_.filePath(name + QStringLiteral(".png"));
  if (!image.save(path)) {
    std::fprintf(stderr, "murmelo screenshot: cannot write %s\n", qPrintable(path));
    ++failures_;
    return false;
  }
  ++written_;
  return true;
}

}  // namespace murmelo
