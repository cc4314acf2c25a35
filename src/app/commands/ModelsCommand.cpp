#include "app/commands/Command.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "transcription/ModelStore.h"

#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace murmelo {
namespace {

const Command& modelsCommand() {
  return *findCommand(QStringLiteral("models"));
}

// Every model the catalogue offers, then any other folder found among the models: its
// identifier, family ("whisper", "parakeet"; "?" for a folder the catalogue does not know),
// name, size (the download's, or on disk), and whether it is installed and the one the
// program transcribes with.
int list(const ModelStore& store) {
  const auto installed = store.installed();
  const QString active =
      Preferences(Preferences::defaultFilePath()).string(QLatin1String(keys::modelVariant));
  const auto state = [&](const QString& id, bool isInstalled) {
    QString text = isInstalled ? QStringLiteral("installed") : QStringLiteral("not installed");
    if (id == active) text += QStringLiteral(", active");
    return text;
  };
  QTextStream out(stdout);
  out << "Models in " << store.folder() << ":\n";
  for (const ModelVariant& variant : modelVariants()) {
    const QString id = QLatin1String(variant.id);
    const bool isInstalled = std::any_of(installed.begin(), installed.end(),
                                         [&](const InstalledModel& m) { return m.id == id; });
    const qint64 bytes = variant.sizeBytes > 0 ? variant.sizeBytes : variant.shownBytes;
    const char* family = variant.family == ModelFamily::parakeet ? "parakeet" : "whisper";
    out << id << "\t" << family << "\t" << displayName(id) << "\t"
        << ModelDownloader::sizeText(bytes) << "\t" << state(id, isInstalled) << "\n";
  }
  for (const InstalledModel& model : installed) {
    if (findModelVariant(model.id)) continue;
    out << model.id << "\t?\t" << model.name << "\t" << model.sizeMB << " MB\t"
        << state(model.id, true) << "\n";
  }
  return 0;
}

// Draws "[#####-----]  42%  61.9 / 147.9 MB" in place on a terminal; elsewhere (a log, a
// pipe) prints a line every tenth so the output stays readable.
class ProgressBar {
 public:
  ProgressBar() : terminal_(isatty(STDERR_FILENO) == 1) {}

  void update(const DownloadProgress& progress) {
    const int percent = static_cast<int>(progress.fraction() * 100);
    if (!terminal_) {
      if (percent / 10 == lastTenth_) return;
      lastTenth_ = percent / 10;
      std::fprintf(stderr, "%3d%%  %.1f / %.1f MB\n", percent, progress.received / 1e6,
                   progress.total / 1e6);
      return;
    }
    constexpr int width = 30;
    const int filled = std::clamp(percent * width / 100, 0, width);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f / %.1f MB", std::string(filled, '#').c_str(),
                 std::string(width - filled, '-').c_str(), percent, progress.received / 1e6,
                 progress.total / 1e6);
    drawn_ = true;
  }

  void finish() {
    if (drawn_) std::fputc('\n', stderr);
  }

 private:
  bool terminal_;
  bool drawn_ = false;
  int lastTenth_ = -1;
};

// `sha256` (hex, may be empty) names the file to install in place of the catalogue's: a
// mirror's file, or one converted by the user, is verified by it before it is installed. The
// digest names the file whole, so the catalogue's size does not apply to it.
int download(const ModelStore& store, const QString& id, const QByteArray& sha256) {
  const ModelVariant* known = store.find(id);
  if (!known) {
    std::fprintf(stderr, "murmelo: unknown model '%s'; known models:\n", qPrintable(id));
    for (const ModelVariant& variant : modelVariants()) std::fprintf(stderr, "  %s\n", variant.id);
    return 1;
  }
  ModelVariant variant = *known;
  if (!sha256.isEmpty()) {
    variant.sha256 = sha256.constData();
    variant.sizeBytes = 0;
  }
  const ModelStore checked(store.folder(), store.hubBaseUrl(), std::span(&variant, 1));
  const QString path = checked.modelPath(variant);
  if (QFileInfo(path).isFile()) {
    std::printf("%s is already installed: %s\n", qPrintable(displayName(id)), qPrintable(path));
    return 0;
  }
  std::fprintf(stderr, "Downloading %s from %s\n", qPrintable(displayName(id)),
               qPrintable(checked.downloadUrl(variant).toString()));
  ProgressBar bar;
  try {
    checked.ensureModel(id, [&bar](const DownloadProgress& progress) { bar.update(progress); });
  } catch (const ModelDownloadException& e) {
    bar.finish();
    std::fprintf(stderr, "murmelo: %s\n", e.what());
    return 1;
  }
  bar.finish();
  std::printf("%s is installed: %s\n", qPrintable(displayName(id)), qPrintable(path));
  return 0;
}

}  // namespace

int runModelsCommand(const QStringList& args) {
  const ModelStore store = ModelStore::standard();
  if (args.size() == 1 && args[0] == QLatin1String("list")) return list(store);
  if (args.size() >= 2 && args[0] == QLatin1String("download")) {
    if (args.size() == 2) return download(store, args[1], {});
    if (args.size() == 4 && args[2] == QLatin1String("--sha256")) {
      const QByteArray sha256 = ModelDownloader::sha256FromEtag(args[3].toLatin1());
      if (sha256.isEmpty()) {
        std::fprintf(stderr, "murmelo: --sha256 takes 64 hexadecimal digits\n");
        return 2;
      }
      return download(store, args[1], sha256);
    }
  }
  return printUsage(modelsCommand());
}

}  // namespace murmelo
