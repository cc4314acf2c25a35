/*
 * Exercises LiveTranscript by feeding it recognition passes through addPass and reading back the
 * settled and tentative words, the trimmed display line, the last audio position and how many
 * settled words a final text revises. Each case builds a fresh transcript, so no state carries
 * between rows. The tables encode these rules: a word settles once two consecutive passes agree on
 * it, settled words are not withdrawn, and comparison ignores case and punctuation while keeping
 * the newer spelling.
 */
#include "dictation/LiveTranscript.h"

#include <gtest/gtest.h>

#include <vector>

using namespace murmelo;

namespace {

// Each case feeds passes in order, 0.5 s of audio apart, and checks the words after the last.
TEST(LiveTranscriptTest, WordsSettleWhenTwoPassesInARowAgree) {
  struct Case {
    const char* name;
    std::vector<const char*> passes;
    QStringList settled;
    QStringList tentative;
  };
  // In the ice-cream row the first two passes disagree, so nothing settles until the third repeats
  // 'ice cream is' from the second, which leaves 'cold' tentative.
  const std::vector<Case> cases{
      {"one pass settles nothing", {"hello world"}, {}, {"hello", "world"}},
      {"the words two passes share settle", {"hello", "hello world"}, {"hello"}, {"world"}},
      {"the same pass twice settles all of it",
       {"hello world", "hello world"},
       {"hello", "world"},
       {}},
      {"a pass that revises tentative words replaces them",
       {"I scream", "ice cream is", "ice cream is cold"},
       {"ice", "cream", "is"},
       {"cold"}},
      {"settled words stay when a later pass changes them",
       {"the cat", "the cat sat", "a cat sat on"},
       {"the", "cat", "sat"},
       {"on"}},
      {"case and punctuation alone change nothing; the newer form is kept",
       {"Hello world.", "hello, world, how", "Hello world how are"},
       {"hello,", "world,", "how"},
       {"are"}},
      {"an empty pass tells nothing", {"", "hello", "", "hello there"}, {"hello"}, {"there"}},
      {"a word heard twice among the settled ones is shown once",
       {"the big cat", "the big cat", "the the big cat sat down"},
       {"the", "big", "cat"},
       {"sat", "down"}},
      {"a word left out at the seam loses nothing",
       {"a big cat", "a big cat sat", "a cat sat on the"},
       {"a", "big", "cat", "sat"},
       {"on", "the"}},
      {"a pass that stops short of the settled words leaves them",
       {"one two three", "one two three", "one two"},
       {"one", "two", "three"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveTranscript live;
    double position = 0;
    // Positions rise 0.5, 1.0, 1.5 and so on, and the last one passed must come back from
    // position().
    for (const char* pass : c.passes) live.addPass(QString::fromUtf8(pass), position += 0.5);
    EXPECT_EQ(live.settled(), c.settled);
    EXPECT_EQ(live.tentative(), c.tentative);
    EXPECT_EQ(live.position(), position);
  }
}

TEST(LiveTranscriptTest, TheLineKeepsTheNewestWords) {
  struct Case {
    const char* name;
    std::vector<const char*> passes;
    int words;
    // The expected line holds the settled text, the tentative text and a flag that is true in the
    // rows where older words were cut to fit the word limit.
    LiveTranscript::Line line;
  };
  const std::vector<Case> cases{
      {"nothing heard", {}, 8, {}},
      {"short enough: everything", {"a b", "a b c"}, 8, {"a b", "c", false}},
      {"older settled words leave first", {"a b c d", "a b c d e f"}, 4, {"c d", "e f", true}},
      {"tentative words alone when they fill the line", {"a", "a b c d e"}, 3, {"", "c d e", true}},
      {"right-to-left words keep their order", {"שלום", "שלום עולם"}, 8, {"שלום", "עולם", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveTranscript live;
    // Every pass here uses the same position, since only the words matter for line().
    for (const char* pass : c.passes) live.addPass(QString::fromUtf8(pass), 1);
    EXPECT_EQ(live.line(c.words), c.line);
  }
}

TEST(LiveTranscriptTest, CountsSettledWordsTheFinalTextChanges) {
  LiveTranscript live;
  live.addPass(QStringLiteral("send the report"), 1);
  live.addPass(QStringLiteral("send the report today"), 1.5);
  // A final text that differs only in case and punctuation revises nothing; changing the first
  // word, or an empty final text, counts all three settled words.
  EXPECT_EQ(live.settledRevisedBy(QStringLiteral("Send the report today.")), 0);
  EXPECT_EQ(live.settledRevisedBy(QStringLiteral("Sent the report today.")), 3);
  EXPECT_EQ(live.settledRevisedBy(QString()), 3);
  live.clear();
  // clear() must empty the line and reset the position to zero.
  EXPECT_TRUE(live.line().isEmpty());
  EXPECT_EQ(live.position(), 0);
}

}  // namespace
