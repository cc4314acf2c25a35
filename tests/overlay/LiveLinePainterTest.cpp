#include "overlay/views/LiveLinePainter.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <vector>

using namespace murmelo;

namespace {

// Whatever the words, the line stays inside its band, keeps the newest words, and tells the
// settled ones (with the space after them) from the tentative ones.
TEST(LiveLinePainterTest, TheLineFitsItsBandKeepingTheNewestWords) {
  const QFontMetricsF metrics(LiveLinePainter::font());
  const double wide = 10000;
  const double narrow = metrics.horizontalAdvance(QStringLiteral("… better than we expected"));
  struct Case {
    const char* name;
    LiveTranscript::Line line;
    double width;
    const char* text;
    qsizetype settledLength;
  };
  const std::vector<Case> cases{
      {"room for all", {"so the", "numbers", false}, wide, "so the numbers", 7},
      {"older words left out earlier are marked",
       {"so the", "numbers", true},
       wide,
       "… so the numbers",
       9},
      {"a line that would overflow loses its oldest words first",
       {"so the numbers look", "better than we expected", false},
       narrow,
       "… better than we expected",
       2},
      {"right-to-left words", {"שלום", "עולם", false}, wide, "שלום עולם", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LiveLinePainter::Fitted fitted = LiveLinePainter::fit(c.line, metrics, c.width);
    EXPECT_EQ(fitted.text, QString::fromUtf8(c.text));
    EXPECT_EQ(fitted.settledLength, c.settledLength);
    EXPECT_LE(metrics.horizontalAdvance(fitted.text), c.width);
  }

  // A word too long on its own keeps its end, what was heard last.
  const QString word = QStringLiteral("pneumonoultramicroscopicsilicovolcanoconiosis");
  const double width = metrics.horizontalAdvance(word) / 2;
  const LiveLinePainter::Fitted cut = LiveLinePainter::fit({"it is", word, false}, metrics, width);
  EXPECT_LE(metrics.horizontalAdvance(cut.text), width);
  EXPECT_TRUE(cut.text.endsWith(QStringLiteral("coniosis"))) << cut.text.toStdString();
  EXPECT_EQ(cut.settledLength, 0);
}

}  // namespace
