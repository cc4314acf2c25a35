/*
 * The default requestSnapshot reads the clipboard at call time and posts only the delivery to the
 * event loop.
 */
#include "platform/clipboard/PastePlatform.h"

#include <QMetaObject>

namespace murmelo {

void PastePlatform::requestSnapshot(QObject* context,
                                    std::function<void(PasteboardSnapshot)> done) {
  QMetaObject::invokeMethod(
      context,
      [done = std::move(done), snapshot = snapshot()]() mutable { done(std::move(snapshot)); },
      Qt::QueuedConnection);
}

}  // namespace murmelo
