/*
 * Checks TextProcessor's cleanup stages and its stored replacement rules. Each table case writes
 * its filler, punctuation and capitals switches and its rules into a Preferences file, then runs
 * process, which reads all of them back from that same Preferences object. The ReplacementStore
 * tests check the JSON form of the rules, encoding and decoding it directly, without preferences.
 * The last tests save and load rules through preferences, including stored values that cannot be
 * read.
 */
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "text/TextProcessor.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

// One table row: the input, the three stage switches, the replacement rules as (from, to) pairs in
// order, and the text process must return.
struct Case {
  const char* what;
  QString input;
  bool fillers;
  bool punctuation;
  bool capitals;
  QList<std::pair<QString, QString>> rules;  // from, to
  QString expected;
};

class TextProcessorTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  // dir_ is declared before prefs_, so the folder exists when the preferences file path is taken.
  // Each test starts with nothing stored, which the defaults test relies on.
  Preferences prefs_{dir_.filePath("preferences.json")};

  QString run(const Case& c) {
    prefs_.set(keys::pasteTrimFillers, c.fillers);
    prefs_.set(keys::pasteAutoPunct, c.punctuation);
    prefs_.set(keys::pasteSmartCaps, c.capitals);
    QList<TextProcessor::Replacement> rules;
    for (const auto& [from, to] : c.rules) rules.append(TextProcessor::Replacement::make(from, to));
    // Every case saves its rules, even an empty list, so rules from the previous case never carry
    // into the next. EXPECT rather than ASSERT, because this helper returns a value.
    EXPECT_TRUE(TextProcessor::saveReplacements(rules, prefs_));
    return TextProcessor::process(c.input, prefs_);
  }
};

// Named constants keep the switch columns of the case table readable.
constexpr bool on = true;
constexpr bool off = false;

TEST_F(TextProcessorTest, CleansAsEachStageSays) {
  // "e" followed by a combining acute accent: the capitals case expects the pair to be upper-cased
  // as one character, giving "E" plus the accent.
  const QString decomposedE = QStringLiteral("e\u0301");
  const Case cases[] = {
      {"everything off leaves the text alone",
       "  um, hello  world ",
       off,
       off,
       off,
       {},
       "  um, hello  world "},
      {"filler before a comma", "Um, so I think", on, off, off, {}, ", so I think"},
      {"filler in capitals", "UMM okay", on, off, off, {}, "okay"},
      {"filler inside a word or before ?",
       "umbrella um? uhhh",
       on,
       off,
       off,
       {},
       "umbrella um? uhhh"},
      {"separators on both sides stay", "so, um; yes er. no", on, off, off, {}, "so, ; yes . no"},
      {"fillers in a row", "erm.um", on, off, off, {}, "."},
      {"filler removal joins lines", "um\nhello\n\n there", on, off, off, {}, "\nhello there"},
      {"non-breaking spaces collapse",
       QStringLiteral("hello\u00a0\u00a0world"),
       on,
       off,
       off,
       {},
       "hello world"},
      {"only white space", " \t \n ", on, on, on, {}, ""},
      {"fillers, punctuation and capitals", "um, hello there", on, on, on, {}, ", Hello there."},
      {"rule replaces whole words ignoring case",
       "Gonna go, gonnabe",
       off,
       off,
       off,
       {{"gonna", "going to"}},
       "going to go, gonnabe"},
      {"rule template $0 is the match",
       "gonna go",
       off,
       off,
       off,
       {{"gonna", "<$0>"}},
       "<gonna> go"},
      {"rule template: missing group, extra digit, lone $",
       "gonna",
       off,
       off,
       off,
       {{"gonna", "[$1|$01|$x|$]"}},
       "[|gonna1|$x|$]"},
      {"rule template escapes", "gonna", off, off, off, {{"gonna", R"(\$0 \\ \x\)"}}, R"($0 \ x)"},
      {"rule from is literal", "a.b axb", off, off, off, {{"a.b", "X"}}, "X axb"},
      {"rule needs a word boundary at both ends",
       "see e.g. this, e.g.that",
       off,
       off,
       off,
       {{"e.g.", "for example"}},
       "see e.g. this, for examplethat"},
      {"rule without a find text is skipped",
       "ab cd",
       off,
       off,
       off,
       {{"", "|"}, {"cd", "x"}},
       "ab x"},
      {"rules apply in order", "one", off, off, off, {{"one", "two"}, {"two", "three"}}, "three"},
      {"rule ignores case beyond ASCII",
       QStringLiteral("un été chaud"),
       off,
       off,
       off,
       {{QStringLiteral("ÉTÉ"), "hiver"}},
       "un hiver chaud"},
      {"rule making a sentence end",
       "hello stop world",
       off,
       on,
       on,
       {{"stop", "."}},
       "Hello . World."},
      {"rule removing the sentence end", "hello dot", off, on, on, {{"dot", ""}}, "Hello."},
      {"period added", "hello", off, on, off, {}, "hello."},
      {"question kept", "Really?", off, on, off, {}, "Really?"},
      {"two spaces become nothing", "  ", off, on, off, {}, ""},
      {"punctuation trims newlines", "\nhi\n", off, on, off, {}, "hi."},
      {"digit cancels capitalisation", "hello. 3 apples", off, off, on, {}, "Hello. 3 apples"},
      {"punctuation between does not", "hi! (yes)", off, off, on, {}, "Hi! (Yes)"},
      {"no space needed", "ok.bye", off, off, on, {}, "Ok.Bye"},
      {"nothing is lower-cased", "hELLO wORLD", off, off, on, {}, "HELLO wORLD"},
      {"full upper-casing",
       QStringLiteral("ßig. ǆx"),
       off,
       off,
       on,
       {},
       QStringLiteral("SSig. Ǆx")},
      {"a letter with a combining accent is one character",
       decomposedE + "t. " + decomposedE,
       off,
       off,
       on,
       {},
       QStringLiteral("E\u0301t. E\u0301")},
      {"an emoji is a symbol",
       QStringLiteral("👍 yes. 👍 no"),
       off,
       off,
       on,
       {},
       QStringLiteral("👍 yes. 👍 no")},
      {"greek", QStringLiteral("αβ. γ"), off, off, on, {}, QStringLiteral("Αβ. Γ")},
      {"empty text", "", on, on, on, {{"", "x"}}, ""},
  };
  // Each failure is labelled with its case's description, because all cases share one test.
  for (const Case& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.what;
  }
}

// Nothing has been set in the fresh preferences file. "um" stays because fillers are off by
// default, and the sentence gets a capital and a final period.
TEST_F(TextProcessorTest, UsesTheDefaultsWhenNothingIsStored) {
  // Fresh installation: capitals and punctuation on, fillers off.
  EXPECT_EQ(TextProcessor::process("um hello", prefs_), "Um hello.");
}

TEST(ReplacementStore, StoresCompactJsonWithUpperCaseIds) {
  const TextProcessor::Replacement rule{
      QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")), "gonna",
      "going to"};
  // The expected form has its keys in alphabetical order, no spaces, and an upper-case id without
  // braces.
  EXPECT_EQ(TextProcessor::encodeReplacements({rule}),
            R"([{"from":"gonna","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","to":"going to"}])");
  // Encoding followed by decoding must give back the same rule, id included.
  const auto back = TextProcessor::decodeReplacements(TextProcessor::encodeReplacements({rule}));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, QList{rule});
}

// Decoding accepts keys in any order, extra keys and a lower-case id. It rejects a missing or
// non-string field, a braced or malformed id, a non-object element, a non-array top level,
// truncated JSON and empty input.
TEST(ReplacementStore, ReadsOnlyTheStoredForm) {
  const QByteArray id = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
  const struct {
    QByteArray json;
    // Each row gives either the number of rules decoded or -1, meaning decodeReplacements returned
    // nothing.
    int rules;  // -1: not readable
  } cases[] = {
      {"[]", 0},
      {"[{" + id + R"(,"from":"a","to":"b"}])", 1},
      {R"([{"to":"b","from":"a",)" + id + "}]", 1},
      {"[{" + id + R"(,"from":"a","to":"b","extra":1}])", 1},
      {R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","from":"a","to":"b"}])", 1},
      {"[{" + id + R"(,"from":"a"}])", -1},
      {"[{" + id + R"(,"from":1,"to":"b"}])", -1},
      {R"([{"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","from":"a","to":"b"}])", -1},
      {R"([{"id":"not-a-uuid","from":"a","to":"b"}])", -1},
      {"[{" + id + R"(,"from":"a","to":"b"}, 3])", -1},
      {R"({"from":"a"})", -1},
      {"[{" + id + R"(,"from":"a","to":"b"})", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    const auto rules = TextProcessor::decodeReplacements(c.json);
    EXPECT_EQ(rules ? int(rules->size()) : -1, c.rules) << c.json.constData();
  }
}

// A malformed byte array and a value of the wrong type both load as an empty rule list rather than
// failing.
TEST_F(TextProcessorTest, UnreadableStoredRulesLoadAsNone) {
  prefs_.set(keys::pasteCustomReplacements, QByteArray("[{broken"));
  EXPECT_TRUE(TextProcessor::loadReplacements(prefs_).isEmpty());
  prefs_.set(keys::pasteCustomReplacements, QString("a string, not data"));
  EXPECT_TRUE(TextProcessor::loadReplacements(prefs_).isEmpty());
}

TEST_F(TextProcessorTest, SavedRulesLoadInOrder) {
  const QList rules{TextProcessor::Replacement::make("b", "2"),
                    TextProcessor::Replacement::make("", ""),
                    TextProcessor::Replacement::make(QStringLiteral("ünï \"q\""), "\\$1")};
  // A rule with an empty find text is still saved and loaded, even though process skips such
  // rules. Quotes, non-ASCII letters and backslashes must survive the round trip.
  ASSERT_TRUE(TextProcessor::saveReplacements(rules, prefs_));
  EXPECT_EQ(TextProcessor::loadReplacements(prefs_), rules);
  // Replacement::make gives each rule its own id, even when two rules have the same text.
  EXPECT_NE(rules[0].id, rules[1].id);
}

}  // namespace
}  // namespace murmelo
