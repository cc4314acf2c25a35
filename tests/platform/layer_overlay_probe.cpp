// Shows a layer-shell overlay for the overlay test and reports on standard output:
// "shown" once the compositor has put it on an output, "unavailable <reason>" when it
// cannot. Runs until it is killed.
#include "platform/layershell/LayerShellSurface.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace murmelo;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString whyNot;
  auto surface = LayerShellSurface::create(&whyNot);
  if (!surface) {
    std::printf("unavailable %s\n", qPrintable(whyNot));
    return 1;
  }
  QImage frame(180, 42, QImage::Format_ARGB32_Premultiplied);
  frame.fill(QColor(0x8B, 0x5C, 0xF6));
  surface->show(frame, layerPlacementFor(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString()));

  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!surface->isOnOutput()) return;
    poll.stop();
    surface->setFrame(frame);  // a second frame goes through as well
    std::printf("shown\n");
    std::fflush(stdout);
  });
  poll.start(20);
  return QCoreApplication::exec();
}
