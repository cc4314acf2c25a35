#include "text/TextProcessor.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <array>

namespace murmelo {
namespace {

// Rules were first written for a regex engine whose `\s` is [\t\n\f\r\p{Z}] and whose `$`
// (without multi-line mode) also matches before one final line terminator. PCRE's own
// classes differ at the edges (vertical tab, U+0085), so the patterns spell these out.
constexpr QLatin1StringView kSpace{R"([\t\n\f\r\p{Z}])"};
constexpr QLatin1StringView kSeparator{R"([\t\n\f\r\p{Z},;:.])"};
constexpr QLatin1StringView kEnd{R"((?:\r\n|[\n\x{0B}\f\r\x{85}\x{2028}\x{2029}])?\z)"};

constexpr std::array kFillers{"um", "umm", "uh", "uhh", "er", "erm"};

QRegularExpression compile(const QString& pattern) {
  return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

char32_t codePointAt(QStringView text, qsizetype index) {
  const QChar c = text[index];
  if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
    return QChar::surrogateToUcs4(c, text[index + 1]);
  }
  return c.unicode();
}

// Expands a replacement template for one match: "$" followed by digits names a group (only
// as many digits as the largest group number has; a group that does not exist or did not
// take part gives nothing), "$" before anything else is itself, and "\" makes the next
// character literal (a trailing "\" is dropped).
QString expandTemplate(QStringView templ, const QRegularExpressionMatch& match) {
  const int groups = match.regularExpression().captureCount() + 1;
  int maxDigits = 1;
  for (int magnitude = 10; magnitude < groups; magnitude *= 10) ++maxDigits;

  QString out;
  for (qsizetype i = 0; i < templ.size(); ++i) {
    const QChar c = templ[i];
    if (c == u'\\') {
      if (i + 1 < templ.size()) out += templ[++i];
      continue;
    }
    if (c != u'$') {
      out += c;
      continue;
    }
    int group = -1;
    qsizetype j = i + 1;
    while (j < templ.size() && j < i + 1 + maxDigits && templ[j] >= u'0' && templ[j] <= u'9') {
      group = std::max(group, 0) * 10 + (templ[j].unicode() - u'0');
      ++j;
    }
    if (group < 0) {
      out += c;
      continue;
    }
    if (group < groups) out += match.capturedView(group);
    i = j - 1;
  }
  return out;
}

// Replaces every match, searching as the rules' original engine does: after an empty match
// the next search starts one character further, so empty matches never repeat in place.
QString replaceAll(const QString& text, const QRegularExpression& re, QStringView templ) {
  if (!re.isValid()) return text;
  QString out;
  qsizetype copied = 0;
  qsizetype from = 0;
  while (from <= text.size()) {
    const QRegularExpressionMatch match = re.match(text, from);
    if (!match.hasMatch()) break;
    const qsizetype start = match.capturedStart(0);
    const qsizetype end = match.capturedEnd(0);
    out += QStringView(text).mid(copied, start - copied);
    out += expandTemplate(templ, match);
    copied = end;
    if (end > start) {
      from = end;
    } else {
      if (end >= text.size()) break;
      from = end + (codePointAt(text, end) > 0xFFFF ? 2 : 1);
    }
  }
  out += QStringView(text).mid(copied);
  return out;
}

bool isSpaceOrTab(QChar c) {
  return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimSpacesAndTabs(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isSpaceOrTab(text[begin])) ++begin;
  while (end > begin && isSpaceOrTab(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

bool isLetter(char32_t c) {
  return QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter;
}

bool isValidUuidText(const QString& text) {
  static const QRegularExpression form(QStringLiteral(
      "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
  return form.match(text).hasMatch();
}

}  // namespace

TextProcessor::Replacement TextProcessor::Replacement::make(QString from, QString to) {
  return {QUuid::createUuid(), std::move(from), std::move(to)};
}

QString TextProcessor::process(const QString& text, const Preferences& prefs) {
  QString out = text;
  if (prefs.boolean(keys::pasteTrimFillers)) out = removeFillers(out);
  out = applyReplacements(out, loadReplacements(prefs));
  if (prefs.boolean(keys::pasteAutoPunct)) out = addFinalPunctuation(out);
  if (prefs.boolean(keys::pasteSmartCaps)) out = capitaliseSentences(out);
  return out;
}

QString TextProcessor::removeFillers(const QString& text) {
  QString out = text;
  for (const char* filler : kFillers) {
    const QString pattern = "(^|" + kSeparator + ")(?i)" +
                            QRegularExpression::escape(QLatin1StringView(filler)) +
                            "(?-i)(?=" + kSeparator + "|" + kEnd + ")";
    out = replaceAll(out, compile(pattern), u"$1");
  }
  out = replaceAll(out, compile(kSpace + "{2,}"), u" ");
  return trimSpacesAndTabs(out);
}

QString TextProcessor::applyReplacements(const QString& text, const QList<Replacement>& rules) {
  QString out = text;
  for (const Replacement& rule : rules) {
    // A rule the user has not finished (nothing to find yet) would match at every word
    // boundary and insert its replacement all over the text; it waits until it has a `from`.
    if (rule.from.isEmpty()) continue;
    const QString pattern = "\\b(?i)" + QRegularExpression::escape(rule.from) + "(?-i)\\b";
    out = replaceAll(out, compile(pattern), rule.to);
  }
  return out;
}

QString TextProcessor::addFinalPunctuation(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return trimmed;
  if (trimmed.endsWith(u'.') || trimmed.endsWith(u'!') || trimmed.endsWith(u'?')) return trimmed;
  return trimmed + u'.';
}

// Works on user-perceived characters, so an accented letter built from several code points
// is upper-cased whole, and upper-casing may lengthen it («ß» becomes «SS»).
QString TextProcessor::capitaliseSentences(const QString& text) {
  if (text.isEmpty()) return text;
  QString out;
  out.reserve(text.size());
  bool capitaliseNext = true;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
    const QStringView cluster = QStringView(text).mid(start, end - start);
    start = end;
    const char32_t first = codePointAt(cluster, 0);
    if (capitaliseNext && isLetter(first)) {
      out += cluster.toString().toUpper();
      capitaliseNext = false;
      continue;
    }
    out += cluster;
    if (cluster == u"." || cluster == u"!" || cluster == u"?") {
      capitaliseNext = true;
    } else if (!QChar::isSpace(first) && !QChar::isPunct(first)) {
      capitaliseNext = false;
    }
  }
  return out;
}

QList<TextProcessor::Replacement> TextProcessor::loadReplacements(const Preferences& prefs) {
  const std::optional<QByteArray> stored = prefs.dataValue(keys::pasteCustomReplacements);
  if (!stored) return {};
  return decodeReplacements(*stored).value_or(QList<Replacement>{});
}

bool TextProcessor::saveReplacements(const QList<Replacement>& rules, Preferences& prefs) {
  return prefs.set(keys::pasteCustomReplacements, encodeReplacements(rules));
}

QByteArray TextProcessor::encodeReplacements(const QList<Replacement>& rules) {
  QJsonArray array;
  for (const Replacement& rule : rules) {
    array.append(QJsonObject{
        {QStringLiteral("id"), rule.id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("from"), rule.from},
        {QStringLiteral("to"), rule.to},
    });
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<TextProcessor::Replacement>> TextProcessor::decodeReplacements(
    const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QList<Replacement> rules;
  for (const QJsonValue& value : document.array()) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1StringView("id"));
    const QJsonValue from = object.value(QLatin1StringView("from"));
    const QJsonValue to = object.value(QLatin1StringView("to"));
    if (!id.isString() || !from.isString() || !to.isString()) return std::nullopt;
    if (!isValidUuidText(id.toString())) return std::nullopt;
    rules.append({QUuid::fromString(id.toString()), from.toString(), to.toString()});
  }
  return rules;
}

}  // namespace murmelo
