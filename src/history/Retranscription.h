#pragma once

#include "history/TranscriptionRecord.h"

#include <QObject>
#include <QString>

namespace murmelo {

class Persistence;
class TranscriptionService;

// Transcribes a stored record's recording again with the model that is loaded now, and on
// request keeps the new text in the record (same id; the model name becomes the model used).
// One attempt at a time; results arrive on the main thread.
class Retranscription : public QObject {
  Q_OBJECT
 public:
  Retranscription(TranscriptionService& transcription, Persistence& history,
                  QObject* parent = nullptr);

  bool isRunning() const { return running_; }
  const QString& recordID() const { return recordID_; }

  // Starts transcribing the record's audio file. Returns false, after emitting `failed` with a
  // message for the user, when that cannot start: the file is gone or the model is not ready.
  bool start(const TranscriptionRecord& record);
  // Stores the text `finished` gave for the record it was made from. Returns the reason when
  // the record could not be updated.
  std::optional<QString> keep(const QString& text);
  // Forgets a result (or a running attempt's result, once it arrives).
  void discard();

 signals:
  void finished(const QString& recordID, const QString& text, const QString& modelName);
  void failed(const QString& recordID, const QString& message);

 private:
  TranscriptionService& transcription_;
  Persistence& history_;
  QString recordID_;
  QString modelName_;
  bool running_ = false;
  int attempt_ = 0;  // a result of an attempt that was discarded is ignored
};

}  // namespace murmelo
