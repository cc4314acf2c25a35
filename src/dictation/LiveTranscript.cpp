#include "dictation/LiveTranscript.h"

#include <algorithm>

namespace murmelo {
namespace {

// Passes over longer audio often change a word's case or its punctuation ("world." becomes
// "world,") without hearing it differently: words agree when their letters do.
QString comparable(const QString& word) {
  QString out;
  out.reserve(word.size());
  for (const QChar c : word) {
    if (!c.isPunct()) out.append(c.toCaseFolded());
  }
  return out.isEmpty() ? word : out;
}

bool sameWord(const QString& a, const QString& b) {
  return comparable(a) == comparable(b);
}

qsizetype commonPrefix(const QStringList& a, qsizetype aFrom, const QStringList& b,
                       qsizetype bFrom) {
  qsizetype n = 0;
  while (aFrom + n < a.size() && bFrom + n < b.size() && sameWord(a[aFrom + n], b[bFrom + n])) ++n;
  return n;
}

// Where `needle` occurs in `haystack` last, or -1.
qsizetype lastOccurrence(const QStringList& haystack, const QStringList& needle) {
  for (qsizetype at = haystack.size() - needle.size(); at >= 0; --at) {
    if (commonPrefix(haystack, at, needle, 0) == needle.size()) return at;
  }
  return -1;
}

}  // namespace

QString LiveTranscript::Line::text() const {
  if (settled.isEmpty() || tentative.isEmpty()) return settled + tentative;
  return settled + ' ' + tentative;
}

QStringList LiveTranscript::words(const QString& text) {
  return text.simplified().split(' ', Qt::SkipEmptyParts);
}

// A pass normally repeats the settled words and goes on. Where it does not (a word heard
// twice, or one left out, near the end of the settled ones), the settled words still stand:
// the pass goes on after the last place that ends the way the settled words end, so that
// no word is shown twice or lost at that seam.
qsizetype LiveTranscript::afterSettled(const QStringList& pass) const {
  if (commonPrefix(settled_, 0, pass, 0) == settled_.size()) return settled_.size();
  constexpr qsizetype longestEnding = 3;
  for (qsizetype n = std::min(longestEnding, settled_.size()); n > 0; --n) {
    const qsizetype at = lastOccurrence(pass, settled_.mid(settled_.size() - n));
    if (at >= 0) return at + n;
  }
  return std::min(settled_.size(), pass.size());
}

void LiveTranscript::addPass(const QString& text, double position) {
  const QStringList pass = words(text);
  if (pass.isEmpty()) return;
  const QStringList fresh = pass.mid(afterSettled(pass));
  const qsizetype agreed = commonPrefix(tentative_, 0, fresh, 0);
  settled_.append(fresh.mid(0, agreed));
  tentative_ = fresh.mid(agreed);
  position_ = std::max(position_, position);
}

void LiveTranscript::clear() {
  settled_.clear();
  tentative_.clear();
  position_ = 0;
}

LiveTranscript::Line LiveTranscript::line(int words) const {
  const qsizetype room = std::max(0, words);
  const QStringList tentative = tentative_.mid(std::max<qsizetype>(0, tentative_.size() - room));
  const qsizetype settledRoom = room - tentative.size();
  const QStringList settled = settled_.mid(std::max<qsizetype>(0, settled_.size() - settledRoom));
  const bool clipped = settled.size() + tentative.size() < settled_.size() + tentative_.size();
  return Line{settled.join(' '), tentative.join(' '), clipped};
}

int LiveTranscript::settledRevisedBy(const QString& finalText) const {
  return int(settled_.size() - commonPrefix(settled_, 0, words(finalText), 0));
}

}  // namespace murmelo
