#pragma once

#include "app/WindowContext.h"

#include <QDir>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QWidget;

namespace murmelo {

// The set-up behind `murmelo screenshot`: every service a view needs, over files in a
// temporary folder with fixed data, so each picture is the same from run to run and nothing
// of the user's own settings, history or account shows. Pictures go to one folder as PNG
// files with stable names.
class ScreenshotStudio {
 public:
  explicit ScreenshotStudio(const QString& outputFolder);
  ~ScreenshotStudio();
  ScreenshotStudio(const ScreenshotStudio&) = delete;
  ScreenshotStudio& operator=(const ScreenshotStudio&) = delete;

  // False when the temporary folder or the output folder could not be made.
  bool isReady() const;
  const WindowContext& context() const { return *context_; }
  // A folder for a subsystem's own fixture files (a model folder, recordings...).
  QString scratchPath(const QString& name) const;

  // Lays the widget out at `size` (its size hint when empty), renders it at the device pixel
  // ratio and writes OUT/<name>.png. Returns false (after one line on stderr) on failure.
  bool save(QWidget& widget, const QString& name, QSize size = {}, qreal devicePixelRatio = 1.0);
  int failures() const { return failures_; }
  int written() const { return written_; }

 private:
  struct Services;
  QDir output_;
  QTemporaryDir scratch_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<WindowContext> context_;
  int failures_ = 0;
  int written_ = 0;
};

// Each subsystem writes its own pictures, in its own file beside this one.
void writeShellScreenshots(ScreenshotStudio& studio);       // tray menu, dropdown, sign-in
void writeOverlayScreenshots(ScreenshotStudio& studio);     // every look in every state
void writeSettingsScreenshots(ScreenshotStudio& studio);    // every settings tab
void writeHistoryScreenshots(ScreenshotStudio& studio);     // history window, detail pane
void writeOnboardingScreenshots(ScreenshotStudio& studio);  // each walkthrough page

}  // namespace murmelo
