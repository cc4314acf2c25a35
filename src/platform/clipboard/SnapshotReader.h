#pragma once

#include "platform/clipboard/PasteboardSnapshot.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <list>
#include <memory>

class QThread;

namespace murmelo {

// Reads the clipboard on a thread of its own: another client's answer may take seconds (up
// to the snapshot's budget), and the thread that serves our own clipboard and draws the
// overlay must not wait for it. The reading function must use connections of its own.
class SnapshotReader : public QObject {
  Q_OBJECT
 public:
  using Read = std::function<PasteboardSnapshot()>;
  using Done = std::function<void(PasteboardSnapshot)>;

  explicit SnapshotReader(QObject* parent = nullptr);
  // Waits for the reads still running: they end within the snapshot's budget.
  ~SnapshotReader() override;

  // Runs `read` on a new thread; `done` gets its result on this object's thread, unless
  // `context` is gone by then.
  void start(Read read, QObject* context, Done done);

 private:
  void deliver(QThread* thread, const QPointer<QObject>& context, const Done& done,
               PasteboardSnapshot snapshot);

  std::list<std::unique_ptr<QThread>> threads_;
};

}  // namespace murmelo
