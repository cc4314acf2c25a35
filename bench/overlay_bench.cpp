// Prints the cost of one frame of the overlay, one line per look, state and scale:
//   overlay_bench [--frames N]
// A frame is what the panel paints on each tick of the animation clock: the look with its
// shadow and glow into a 228 × 90 translucent image (the panel with room for the glow).
// Each figure is the median and the slowest of N frames at advancing times, in microseconds
// of CPU time, so other programs sharing the machine do not count.
#include "overlay/views/OverlayLook.h"
#include "overlay/views/RecordingOverlayView.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double cpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 600;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
      frames = std::max(1, std::atoi(argv[++i]));
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  using murmelo::OverlayState;
  const int margin = murmelo::RecordingOverlayView::kGlowMargin;
  const QRectF look(margin, margin, murmelo::RecordingOverlayView::kWidth,
                    murmelo::RecordingOverlayView::kHeight);
  for (const murmelo::OverlayStyleInfo& style : murmelo::allOverlayStyles()) {
    auto drawn = murmelo::makeOverlayLook(style.style);
    if (!drawn) continue;
    for (OverlayState state : {OverlayState::listening, OverlayState::transcribing,
                               OverlayState::pasted, OverlayState::error}) {
      for (qreal dpr : {1.0, 2.0}) {
        QImage image(QSize(look.width() + 2 * margin, look.height() + 2 * margin) * dpr,
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        std::vector<double> costs;
        costs.reserve(size_t(frames));
        murmelo::OverlayFrame frame;
        frame.state = state;
        frame.errorMessage = QStringLiteral("Mic permission denied");
        frame.keycapSymbol = QStringLiteral("⌥");
        for (int f = 0; f < frames; ++f) {
          frame.timeSeconds = f / 60.0;
          frame.level = float(f % 30) / 100.0f;
          const double start = cpuMicroseconds();
          image.fill(Qt::transparent);
          QPainter painter(&image);
          drawn->paint(painter, look, frame);
          painter.end();
          costs.push_back(cpuMicroseconds() - start);
        }
        std::sort(costs.begin(), costs.end());
        std::printf("%-8s %-12s %.0fx: median %6.0f us, slowest %6.0f us per frame (%d frames)\n",
                    style.rawValue, murmelo::overlayStateName(state), dpr, costs[costs.size() / 2],
                    costs.back(), frames);
      }
    }
  }
  return 0;
}
