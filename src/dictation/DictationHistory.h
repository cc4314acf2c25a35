#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// The history store as a dictation adds to it. A dictation's record is written when its
// recording ends, before its words are known, so that a recording always has a record that
// shows it and can transcribe it again, whatever happens to the program meanwhile.
class DictationHistory {
 public:
  struct Entry {
    QString text;
    QString audioPath;
    double durationSeconds = 0;
    QString modelName;
    std::optional<QString> appID;
    std::optional<QString> appName;
  };

  // The id of the record written, or why none could be.
  struct Begun {
    QString id;
    std::optional<QString> error;
  };

  virtual ~DictationHistory() = default;

  // Saves a new record (fresh id, the current time) for the entry, whose text may still be
  // empty: a record without text is one not transcribed yet.
  virtual Begun begin(const Entry& entry) = 0;
  // Gives the record `id` its words and the model that found them; returns why it failed.
  virtual std::optional<QString> finish(const QString& id, const QString& text,
                                        const QString& modelName) = 0;
  // Deletes the record `id` and its recording: nothing was said in it.
  virtual void remove(const QString& id) = 0;
};

}  // namespace murmelo
