/*
 * Implements `murmelo prefs`: list, get, set and unset over the preference file at its default
 * path. Values are shown as text with their type, falling back to a key's registered default when
 * nothing is stored. set turns its text argument into a typed value, taking the type from a flag
 * or from the key's registered type.
 */
#include "app/commands/Command.h"
#include "core/Preferences.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace murmelo {
namespace {

const Command& prefsCommand() {
  return *findCommand(QStringLiteral("prefs"));
}

QString formatValue(const PreferenceValue& value) {
  switch (typeOf(value)) {
    case PreferenceType::Boolean:
      return std::get<bool>(value) ? "true" : "false";
    case PreferenceType::Number:
      // 17 significant digits let any double read back to the same value; for example, 0.1 prints
      // as 0.10000000000000001.
      return QString::number(std::get<double>(value), 'g', 17);
    case PreferenceType::String:
      return std::get<QString>(value);
    case PreferenceType::Data:
      // Data is shown as its bytes read as UTF-8.
      return QString::fromUtf8(std::get<QByteArray>(value));
  }
  // Reached only for a type outside the four cases.
  return {};
}

// "<value> (<type>)", or the default followed by "(default)" when the key is absent.
QString describe(const Preferences& prefs, const QString& key) {
  if (auto stored = prefs.value(key)) {
    return formatValue(*stored) + " (" + typeName(typeOf(*stored)) + ")";
  }
  const PreferenceKey* row = findPreferenceKey(key);
  // A key the table knows but gives no default, or a key it does not know at all, shows as
  // (absent).
  if (row && row->defaultValue) {
    return formatValue(*row->defaultValue) + " (" + typeName(row->type) + ") (default)";
  }
  return QStringLiteral("(absent)");
}

int list(Preferences& prefs) {
  QTextStream out(stdout);
  // Lists only the registered keys, so values stored under other names do not appear.
  for (const PreferenceKey& row : preferenceKeys()) {
    out << row.name << " = " << describe(prefs, QLatin1String(row.name)) << "\n";
  }
  return 0;
}

std::optional<PreferenceValue> parseValue(PreferenceType type, const QString& text) {
  switch (type) {
    case PreferenceType::Boolean:
      // Anything other than these six spellings is rejected; for example, 'True' fails.
      if (text == "true" || text == "1" || text == "yes") return true;
      if (text == "false" || text == "0" || text == "no") return false;
      return std::nullopt;
    case PreferenceType::Number: {
      bool ok = false;
      const double number = text.toDouble(&ok);
      if (!ok) return std::nullopt;
      return number;
    }
    case PreferenceType::String:
      return text;
    case PreferenceType::Data: {
      // For data, the argument is a file path, and the value is the whole file.
      QFile file(text);
      if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "murmelo: cannot read %s: %s\n", qPrintable(text),
                     qPrintable(file.errorString()));
        return std::nullopt;
      }
      return file.readAll();
    }
  }
  return std::nullopt;
}

int set(Preferences& prefs, QStringList args) {
  std::optional<PreferenceType> type;
  const QList<std::pair<QString, PreferenceType>> flags{{"--bool", PreferenceType::Boolean},
                                                        {"--number", PreferenceType::Number},
                                                        {"--string", PreferenceType::String},
                                                        {"--data-file", PreferenceType::Data}};
  for (const auto& [flag, flagType] : flags) {
    // removeAll takes a flag out wherever it stands, so flags may come before or after KEY VALUE.
    // The same flag given twice counts once, but two different flags are a usage error.
    if (args.removeAll(flag) > 0) {
      if (type) return printUsage(prefsCommand());
      type = flagType;
    }
  }
  if (args.size() != 2) return printUsage(prefsCommand());
  const PreferenceKey* row = findPreferenceKey(args[0]);
  if (!row && !type) {
    std::fprintf(stderr, "murmelo: unknown preference key %s (give a type flag to set it anyway)\n",
                 qPrintable(args[0]));
    return 2;
  }
  // A flag wins over the key's registered type, so a known key can be stored with another type.
  const PreferenceType valueType = type.value_or(row ? row->type : PreferenceType::String);
  const auto value = parseValue(valueType, args[1]);
  if (!value) {
    std::fprintf(stderr, "murmelo: %s is not a valid %s\n", qPrintable(args[1]),
                 qPrintable(typeName(valueType)));
    return 2;
  }
  // 1 when the store does not take the value, which keeps it apart from the 2 that bad input
  // returns.
  return prefs.set(args[0], *value) ? 0 : 1;
}

}  // namespace

int runPrefsCommand(const QStringList& args) {
  if (args.isEmpty()) return printUsage(prefsCommand());
  Preferences prefs(Preferences::defaultFilePath());
  const QString verb = args[0];
  // Arity is checked for each verb: 'list x', or 'get' without a key, falls through to the usage.
  if (verb == "list" && args.size() == 1) return list(prefs);
  if (verb == "get" && args.size() == 2) {
    QTextStream(stdout) << describe(prefs, args[1]) << "\n";
    return 0;
  }
  if (verb == "set") return set(prefs, args.mid(1));
  // The exit status follows what remove reports.
  if (verb == "unset" && args.size() == 2) return prefs.remove(args[1]) ? 0 : 1;
  return printUsage(prefsCommand());
}

}  // namespace murmelo
