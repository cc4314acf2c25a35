#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace murmelo {

class Preferences;

// Turns a raw transcript into the text that is pasted and stored: filler removal, the user's
// replacement rules, a final period and sentence capitalisation, in that order. Stateless;
// every switch and the rules are read from the preferences at each call.
class TextProcessor {
 public:
  // One user find-and-replace rule: `from` is found literally as a whole word ignoring case,
  // `to` is a replacement template ("$" + digit is a group, "\" escapes the next character).
  // A rule whose `from` is empty is kept but skipped until it has one.
  struct Replacement {
    QUuid id;
    QString from;
    QString to;

    // A rule with a fresh random id.
    static Replacement make(QString from, QString to);
    friend bool operator==(const Replacement&, const Replacement&) = default;
  };

  TextProcessor() = delete;

  // Never fails: a stage whose pattern does not compile leaves the text as it is.
  static QString process(const QString& text, const Preferences& prefs);

  // The stored rules in stored order; empty when absent or not of the stored form.
  static QList<Replacement> loadReplacements(const Preferences& prefs);
  // Replaces the stored list; false when it could not be stored.
  static bool saveReplacements(const QList<Replacement>& rules, Preferences& prefs);

  // The rule list as stored: compact UTF-8 JSON, and its strict reading.
  static QByteArray encodeReplacements(const QList<Replacement>& rules);
  static std::optional<QList<Replacement>> decodeReplacements(const QByteArray& json);

  // The stages, each on the output of the previous one.
  static QString removeFillers(const QString& text);
  static QString applyReplacements(const QString& text, const QList<Replacement>& rules);
  static QString addFinalPunctuation(const QString& text);
  static QString capitaliseSentences(const QString& text);
};

}  // namespace murmelo
