#pragma once

#include "history/TranscriptionRecord.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

namespace murmelo {

class HistoryStore;
class Preferences;
class TranscriptionService;

// Transcribes a stored record's recording again with the model that is loaded now, cleans
// the text as a dictation's is cleaned (the user's clean-up settings), and on request keeps
// it in the record (same id; the model name becomes the model used). One attempt at a time;
// results arrive on the main thread. Discarding a running attempt stops the engine's work.
class Retranscription : public QObject {
  Q_OBJECT
 public:
  Retranscription(TranscriptionService& transcription, HistoryStore& history,
                  const Preferences& preferences, QObject* parent = nullptr);
  ~Retranscription() override;

  bool isRunning() const { return running_; }
  const QString& recordID() const { return recordID_; }

  // Starts transcribing the record's audio file. Returns false, after emitting `failed` with a
  // message for the user, when that cannot start: the file is gone or the model is not ready.
  bool start(const TranscriptionRecord& record);
  // Stores the text `finished` gave for the record it was made from. Returns the reason when
  // the record could not be updated.
  std::optional<QString> keep(const QString& text);
  // Forgets a result, or stops a running attempt: the engine is free for the next dictation.
  void discard();

 signals:
  void finished(const QString& recordID, const QString& text, const QString& modelName);
  void failed(const QString& recordID, const QString& message);

 private:
  TranscriptionService& transcription_;
  HistoryStore& history_;
  const Preferences& preferences_;
  // Set to stop the running attempt; polled by the engine on its thread.
  std::shared_ptr<std::atomic<bool>> stopRunning_;
  QString recordID_;
  QString modelName_;
  bool running_ = false;
  int attempt_ = 0;  // a result of an attempt that was discarded is ignored
};

}  // namespace murmelo
