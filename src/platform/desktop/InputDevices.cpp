/*
 * Parses the kernel's input device list one blank-line-separated block at a time and keeps the
 * event node of each keyboard. Lines fill one DeviceBlock until a blank line; keyboardNode then
 * judges it and the block resets.
 */
#include "platform/desktop/InputDevices.h"

namespace murmelo {
namespace {

// Bits 1 (EV_KEY) and 20 (EV_REP) of the hexadecimal mask on the B: EV= line.
constexpr unsigned long kEvKey = 1UL << 1;
constexpr unsigned long kEvRep = 1UL << 20;

// One block of the list: the handlers line and the event-type bits.
struct DeviceBlock {
  QStringList handlers;
  unsigned long eventTypes = 0;
};

QString keyboardNode(const DeviceBlock& block) {
  if (!block.handlers.contains(QStringLiteral("kbd"))) return {};
  // Both bits are required. EV=120013 sets bits 1 and 20 and passes; EV=3 has no repeat bit and
  // fails.
  if ((block.eventTypes & (kEvKey | kEvRep)) != (kEvKey | kEvRep)) return {};
  for (const QString& handler : block.handlers) {
    if (handler.startsWith(QStringLiteral("event"))) return handler;
  }
  return {};
}

}  // namespace

QStringList keyboardEventNodes(const QByteArray& procBusInputDevices) {
  QStringList nodes;
  DeviceBlock block;
  auto finish = [&] {
    if (const QString node = keyboardNode(block); !node.isEmpty()) nodes.append(node);
    block = {};
  };
  for (const QByteArray& raw : procBusInputDevices.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) {
      finish();
    } else if (line.startsWith(QStringLiteral("H: Handlers="))) {
      block.handlers = line.mid(12).split(' ', Qt::SkipEmptyParts);
    } else if (line.startsWith(QStringLiteral("B: EV="))) {
      block.eventTypes = line.mid(6).toULong(nullptr, 16);
    }
  }
  // The last block may end without a blank line, so it is judged here. An empty block adds
  // nothing.
  finish();
  return nodes;
}

}  // namespace murmelo
