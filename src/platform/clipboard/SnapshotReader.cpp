#include "platform/clipboard/SnapshotReader.h"

#include <QMetaObject>
#include <QThread>

namespace murmelo {

SnapshotReader::SnapshotReader(QObject* parent) : QObject(parent) {}

SnapshotReader::~SnapshotReader() {
  for (const auto& thread : threads_) thread->wait();
}

void SnapshotReader::start(Read read, QObject* context, Done done) {
  QPointer<QObject> guard(context);
  // The thread learns its own object once it is made, before it starts.
  auto self = std::make_shared<QThread*>(nullptr);
  auto thread = std::unique_ptr<QThread>(
      QThread::create([this, read = std::move(read), guard, done = std::move(done), self]() {
        PasteboardSnapshot snapshot = read();
        // Posted to this object, which outlives the thread: the context may go meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, thread = *self, guard, done, snapshot = std::move(snapshot)]() mutable {
              deliver(thread, guard, done, std::move(snapshot));
            },
            Qt::QueuedConnection);
      }));
  *self = thread.get();
  threads_.push_back(std::move(thread));
  threads_.back()->start();
}

void SnapshotReader::deliver(QThread* thread, const QPointer<QObject>& context, const Done& done,
                             PasteboardSnapshot snapshot) {
  thread->wait();
  threads_.remove_if([thread](const auto& owned) { return owned.get() == thread; });
  if (context) done(std::move(snapshot));
}

}  // namespace murmelo
