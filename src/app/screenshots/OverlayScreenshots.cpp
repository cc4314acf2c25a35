/*
 * Renders the recording overlay in every style that has a look, on a dark backdrop sized with room
 * for its glow. Each style is drawn in four states at pixel ratios 1 and 2, then with three
 * live-transcript lines. The animation time, the elapsed counter and the input level are pinned,
 * so every run draws the same frame.
 */
#include "app/screenshots/ScreenshotStudio.h"

#include "ui/Palette.h"
#include "overlay/views/RecordingOverlayView.h"

#include <QVBoxLayout>
#include <QWidget>

namespace murmelo {
namespace {

// Animation time handed to pinClock, which fixes the frame that is drawn.
constexpr double kPictureTime = 0.35;  // seconds into the animation
constexpr int kPictureElapsed = 7;     // seconds of listening shown by the counter
// Constant input level returned by every level provider, so the level display is the same in each
// picture.
constexpr float kPictureLevel = 0.12f;

// The overlay on a dark backdrop, as it sits over a dark desktop.
std::unique_ptr<QWidget> backdrop(RecordingOverlayView*& view,
                                  RecordingOverlayView::Inputs inputs) {
  // The frame owns the view through its layout. The raw pointer is handed back through the
  // reference so the caller can pin its clock, and it stays valid as long as the returned frame
  // lives.
  auto frame = std::make_unique<QWidget>();
  frame->setAutoFillBackground(true);
  QPalette palette = frame->palette();
  palette.setColor(QPalette::Window, Palette::backgroundRaised());
  frame->setPalette(palette);
  auto* layout = new QVBoxLayout(frame.get());
  layout->setContentsMargins(0, 0, 0, 0);
  view = new RecordingOverlayView(std::move(inputs));
  layout->addWidget(view);
  return frame;
}

// Lines heard while the key is held: one that overflows the band, a word too long on its own,
// and right-to-left words.
struct LivePicture {
  const char* name;
  LiveTranscript::Line line;
};
const LivePicture livePictures[] = {
    {"live",
     {QStringLiteral("so the quarterly numbers look"), QStringLiteral("better than we expected"),
      true}},
    {"live-long-word",
     {QStringLiteral("it is"), QStringLiteral("pneumonoultramicroscopicsilicovolcanoconiosis"),
      false}},
    {"live-rtl", {QStringLiteral("שלום לכולם, הפגישה"), QStringLiteral("מתחילה עכשיו"), false}},
};

void writeLiveLineScreenshots(ScreenshotStudio& studio, const QSize& size) {
  for (const OverlayStyleInfo& style : allOverlayStyles()) {
    // Styles whose look cannot be made are skipped here as well, so they get no live pictures.
    if (!makeOverlayLook(style.style)) continue;
    for (const LivePicture& live : livePictures) {
      RecordingOverlayView::Inputs inputs;
      inputs.style = style.style;
      inputs.levelProvider = [] { return kPictureLevel; };
      inputs.liveLine = live.line;
      RecordingOverlayView* view = nullptr;
      auto picture = backdrop(view, std::move(inputs));
      view->pinClock(kPictureTime);
      for (int second = 0; second < kPictureElapsed; ++second) view->tickElapsed();
      studio.save(*picture,
                  QStringLiteral("overlay-%1-%2")
                      .arg(QString::fromLatin1(style.rawValue), QString::fromLatin1(live.name)),
                  size);
    }
  }
}

}  // namespace

void writeOverlayScreenshots(ScreenshotStudio& studio) {
  // Room around the look so its shadow and glow show in the picture.
  const int margin = RecordingOverlayView::kGlowMargin;
  // For example, a margin of 20 adds 40 to both the width and the height of the overlay.
  const QSize size(RecordingOverlayView::kWidth + 2 * margin,
                   RecordingOverlayView::kHeight + 2 * margin);
  for (const OverlayStyleInfo& style : allOverlayStyles()) {
    if (!makeOverlayLook(style.style)) continue;  // a look not built yet
    for (OverlayState state : {OverlayState::listening, OverlayState::transcribing,
                               OverlayState::pasted, OverlayState::error}) {
      RecordingOverlayView::Inputs inputs;
      inputs.state = state;
      inputs.style = style.style;
      inputs.errorMessage = QStringLiteral("Mic permission denied");
      inputs.levelProvider = [] { return kPictureLevel; };
      RecordingOverlayView* view = nullptr;
      auto picture = backdrop(view, std::move(inputs));
      view->pinClock(kPictureTime);
      for (int second = 0; second < kPictureElapsed; ++second) view->tickElapsed();
      const QString name = QStringLiteral("overlay-%1-%2")
                               .arg(QString::fromLatin1(style.rawValue),
                                    QString::fromLatin1(overlayStateName(state)));
      studio.save(*picture, name, size);
      // The @2x copy is the same picture at device pixel ratio 2, so its image has twice as many
      // pixels each way.
      studio.save(*picture, name + QStringLiteral("@2x"), size, 2.0);
    }
  }
  // The live-line pictures reuse the same size and are saved at ratio 1 only.
  writeLiveLineScreenshots(studio, size);
}

}  // namespace murmelo
