/*
 * Tests the level meter, which turns 16 kHz capture blocks into level reports, silence-timeout
 * requests and speech pause and resume events. Also tests two AudioRecorder helpers: parsing the
 * auto-pause preference and naming recording files. Each meter test feeds constant-level blocks of
 * 1024 samples stamped 0.064 s apart from a fixed offset. It checks on which block an event fires,
 * allowing up to one block of lateness.
 */
#include "capture/AudioRecorder.h"
#include "capture/LevelMeter.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <vector>

namespace murmelo {
namespace {

// 1024 frames at 16 kHz, the size of one converted capture block.
constexpr double blockSeconds = 0.064;

std::vector<int16_t> constantBlock(float level) {
  return std::vector<int16_t>(1024, int16_t(level * 32768));
}

struct Segment {
  float level;
  double seconds;
};

struct SilenceCase {
  const char* name;
  // An empty timeout turns the silence rule off. An empty firesAt means the rule must never fire.
  std::optional<double> timeout;
  std::vector<Segment> segments;
  std::optional<double> firesAt;  // seconds from the first block
};

class SilenceRule : public testing::TestWithParam<SilenceCase> {};

TEST_P(SilenceRule, FiresOnceAtTheRightTime) {
  const SilenceCase& c = GetParam();
  LevelMeter meter(c.timeout);
  std::vector<double> fired;
  double t = 0;
  for (const Segment& segment : c.segments) {
    const auto block = constantBlock(segment.level);
    // t carries across segments, so block times are cumulative. The 1e-9 slack stops
    // floating-point sums of 0.064 from adding or dropping a block at a segment's end.
    for (double end = t + segment.seconds; t < end - 1e-9; t += blockSeconds) {
      // Blocks are stamped 100 + t on the meter's clock, while fired times are recorded relative
      // to the first block.
      if (meter.add(block, 100 + t).fireSilence) fired.push_back(t);
    }
  }
  if (!c.firesAt) {
    EXPECT_TRUE(fired.empty()) << "fired at " << fired.front();
    return;
  }
  // The rule must fire exactly once, no earlier than due and less than one block later.
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_GE(fired[0], *c.firesAt - 1e-9);
  EXPECT_LT(fired[0], *c.firesAt + blockSeconds);
}

// Speech is 0.1, silence 0.005: either side of the 0.01 threshold.
INSTANTIATE_TEST_SUITE_P(
    Levels, SilenceRule,
    testing::Values(
        SilenceCase{"leadingSilenceNeverStops", 1.5, {{0.005f, 10.0}}, std::nullopt},
        SilenceCase{
            "stopsAfterSilenceFollowingSpeech", 1.5, {{0.1f, 1.024}, {0.005f, 5.0}}, 1.024 + 1.5},
        SilenceCase{"longLeadingSilenceThenSpeech",
                    1.5,
                    {{0.005f, 3.2}, {0.1f, 0.64}, {0.005f, 5.0}},
                    3.84 + 1.5},
        SilenceCase{"speechRestartsTheWait",
                    1.5,
                    {{0.1f, 0.64}, {0.005f, 1.28}, {0.1f, 0.64}, {0.005f, 5.0}},
                    2.56 + 1.5},
        SilenceCase{"justAboveThresholdIsSpeech", 1.5, {{0.0101f, 0.64}, {0.0f, 3.0}}, 0.64 + 1.5},
        SilenceCase{"offWithoutTimeout", std::nullopt, {{0.1f, 1.0}, {0.0f, 5.0}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The pauses in speech, with the silence rule off: each is reported once, as is the speech
// that follows it; quiet before any speech, or shorter than a pause, reports nothing.
TEST(LevelMeter, ReportsEachPauseInSpeechAndTheSpeechAfterIt) {
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    std::vector<double> pausesAt, resumesAt;  // seconds from the first block
  };
  // In "speech after the pause", the pause is reported one pause length after speech stops at 0.64
  // s. The resume falls exactly on the first speech block after the pause, at 0.64 + 0.64 = 1.28
  // s.
  const double pause = LevelMeter::speechPauseSeconds;
  const std::vector<Case> cases{
      {"leading quiet is no pause", {{0.001f, 3.0}, {0.1f, 0.64}}, {}, {}},
      {"a pause after speech", {{0.1f, 0.64}, {0.001f, 3.0}}, {0.64 + pause}, {}},
      {"speech after the pause",
       {{0.1f, 0.64}, {0.001f, 0.64}, {0.1f, 0.64}, {0.0f, 1.0}},
       {0.64 + pause, 1.92 + pause},
       {1.28}},
      {"a gap between words is no pause", {{0.1f, 0.64}, {0.001f, 0.192}, {0.1f, 0.64}}, {}, {}},
      // Quieter than speech yet above the level where the voice gate ends it (-46 dBFS): the
      // gate would hand the engine more than the recording so far, so no work starts.
      {"background noise after speech is no pause", {{0.1f, 0.64}, {0.005f, 3.0}}, {}, {}},
      {"quiet even for the gate is a pause", {{0.1f, 0.64}, {0.002f, 3.0}}, {0.64 + pause}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LevelMeter meter(std::nullopt);
    std::vector<double> pauses, resumes;
    double t = 0;
    for (const Segment& segment : c.segments) {
      const auto block = constantBlock(segment.level);
      for (double end = t + segment.seconds; t < end - 1e-9; t += blockSeconds) {
        const LevelMeter::Outcome outcome = meter.add(block, 100 + t);
        if (outcome.speechPaused) pauses.push_back(t);
        if (outcome.speechResumed) resumes.push_back(t);
      }
    }
    ASSERT_EQ(pauses.size(), c.pausesAt.size());
    for (size_t i = 0; i < pauses.size(); ++i) {
      EXPECT_GE(pauses[i], c.pausesAt[i] - 1e-9);
      EXPECT_LT(pauses[i], c.pausesAt[i] + blockSeconds);
    }
    ASSERT_EQ(resumes.size(), c.resumesAt.size());
    for (size_t i = 0; i < resumes.size(); ++i) EXPECT_NEAR(resumes[i], c.resumesAt[i], 1e-9);
  }
}

// Blocks 10 ms apart for 2 s. At most 30 reports a second allow about 60, and at least 50 must
// appear. The peak comes from the loudest block, block 99: 0.05 + 0.002 × 99 = 0.248.
TEST(LevelMeter, EmitsAtMostThirtyTimesASecondAndKeepsThePeak) {
  LevelMeter meter(std::nullopt);
  int emitted = 0;
  // Blocks every 10 ms for two seconds, louder then quieter.
  for (int i = 0; i < 200; ++i) {
    const auto block = constantBlock(i < 100 ? 0.05f + 0.002f * float(i) : 0.02f);
    const auto outcome = meter.add(block, 10 + 0.01 * i);
    if (outcome.emitLevel) ++emitted;
  }
  EXPECT_GE(emitted, 50);
  EXPECT_LE(emitted, 61);
  EXPECT_NEAR(meter.peakLevel(), 0.05f + 0.002f * 99, 1e-4);

  const std::vector<int16_t> empty;
  // An empty block never reports a level.
  EXPECT_FALSE(meter.add(empty, 20).emitLevel);
}

TEST(LevelMeter, LevelIsPlainRms) {
  const std::vector<int16_t> square = {16384, -16384, 16384, -16384};
  // A ±16384 square wave has RMS 0.5, and −32768 gives exactly 1.0, so samples are scaled by
  // 1/32768.
  EXPECT_FLOAT_EQ(LevelMeter::rms(square), 0.5f);
  const std::vector<int16_t> fullScale = {-32768, -32768};
  EXPECT_FLOAT_EQ(LevelMeter::rms(fullScale), 1.0f);
}

// Only a non-empty run of digits, with an optional leading plus and a non-zero value, turns the
// rule on; it is read as milliseconds, so "1500" gives 1.5 s. A leading space, a decimal point, a
// lone sign or a number too large all leave it off.
TEST(AutoPausePreference, OnlyWholePositiveMillisecondsTurnItOn) {
  const std::vector<std::pair<QString, std::optional<double>>> cases = {
      {"1500", 1.5},          {"+250", 0.25},
      {"0", std::nullopt},    {"", std::nullopt},
      {"-5", std::nullopt},   {"abc", std::nullopt},
      {"15.5", std::nullopt}, {" 100", std::nullopt},
      {"+", std::nullopt},    {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(AudioRecorder::silenceTimeout(text), expected) << text.toStdString();
  }
}

TEST(RecordingFileName, IsUtcTimeAndFourHexDigits) {
  QRandomGenerator random(7);
  // 15:05:09 at UTC+1 is 14:05:09 UTC. The seeded generator makes the suffix repeatable within a
  // run, and a second call at the same time draws a different one.
  const QDateTime local(QDate(2025, 3, 1), QTime(15, 5, 9), QTimeZone(3600));
  const QString name = AudioRecorder::makeFileName(local, random);
  EXPECT_TRUE(QRegularExpression("^2025-03-01T14-05-09-[0-9A-F]{4}\\.wav$").match(name).hasMatch())
      << name.toStdString();
  EXPECT_NE(AudioRecorder::makeFileName(local, random), name);
}

}  // namespace
}  // namespace murmelo
