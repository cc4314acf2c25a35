// Checks the PNG files of a folder: each one must decode and must not be blank (a picture in
// a handful of colours is a window or look that did not paint). Names given as
// NAME=WIDTHxHEIGHT must exist with that size.
//   check_pictures FOLDER [NAME=WIDTHxHEIGHT ...]
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QSet>
#include <cstdio>

namespace {

constexpr int kFewestColours = 8;

bool isBlank(const QImage& image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      seen.insert(image.pixel(x, y));
      if (seen.size() >= kFewestColours) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_pictures FOLDER [NAME=WIDTHxHEIGHT ...]\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  QMap<QString, QString> expected;
  for (int i = 2; i < argc; ++i) {
    const QStringList parts = QString::fromLocal8Bit(argv[i]).split(QLatin1Char('='));
    if (parts.size() == 2) expected.insert(parts[0] + QStringLiteral(".png"), parts[1]);
  }
  int failures = 0;
  auto fail = [&failures](const QString& text) {
    std::printf("FAIL: %s\n", qPrintable(text));
    ++failures;
  };
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    if (!folder.exists(it.key())) fail(it.key() + QStringLiteral(" is missing"));
  }
  const QStringList pictures = folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
  for (const QString& name : pictures) {
    QImage image;
    if (!image.load(folder.filePath(name), "PNG")) {
      fail(name + QStringLiteral(" does not decode as a PNG"));
      continue;
    }
    const QString size = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    if (expected.contains(name) && expected.value(name) != size) {
      fail(QStringLiteral("%1 is %2, not %3").arg(name, size, expected.value(name)));
    }
    if (isBlank(image)) fail(name + QStringLiteral(" is blank"));
  }
  std::printf("%lld expected pictures, %lld checked\n", qlonglong(expected.size()),
              qlonglong(pictures.size()));
  return failures == 0 ? 0 : 1;
}
