#pragma once

#include <QString>
#include <QStringList>

namespace murmelo {

// The words shown while the key is held. Each live pass transcribes the recording from its
// start to a later point, so the newest words change from pass to pass while the engine
// hears more of them: words that two passes in a row agree on are settled and stay as shown;
// the rest are tentative and may still be revised by the next pass.
class LiveTranscript {
 public:
  // What the overlay shows: the newest words, settled ones first.
  struct Line {
    QString settled;
    QString tentative;
    bool clipped = false;  // older words left out at the front

    bool isEmpty() const { return settled.isEmpty() && tentative.isEmpty(); }
    QString text() const;
    bool operator==(const Line&) const = default;
  };

  // The words a line keeps: a glance, not a transcript.
  static constexpr int lineWords = 8;

  // Takes one pass's text over the recording's first `position` seconds. A pass that heard
  // no words tells nothing and changes nothing.
  void addPass(const QString& text, double position);
  void clear();

  const QStringList& settled() const { return settled_; }
  const QStringList& tentative() const { return tentative_; }
  // The recording time the newest pass covers, in seconds.
  double position() const { return position_; }
  Line line(int words = lineWords) const;
  // How many settled words the final transcription does not keep as they were shown.
  int settledRevisedBy(const QString& finalText) const;

  static QStringList words(const QString& text);

 private:
  // Where the pass's words go on after the settled ones.
  qsizetype afterSettled(const QStringList& pass) const;

  QStringList settled_;
  QStringList tentative_;
  double position_ = 0;
};

}  // namespace murmelo
