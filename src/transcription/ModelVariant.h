#pragma once

#include <QString>
#include <span>

namespace murmelo {

// The two kinds of model our engine runs; each takes different settings.
enum class ModelFamily { whisper, parakeet };

// Which of the model tab's decoding settings a model takes. Whisper takes all three (an
// English-only Whisper ignores the language); Parakeet decodes greedily, and finds the
// language itself where it knows more than one.
struct ModelOptions {
  bool language = true;
  bool temperature = true;
  bool beam = true;
};

// One selectable model: the variant identifier the settings store, the file that holds it
// in its model hub repository, and what the program needs to know of it before it is on
// disk. The first five fields come first so that a row for a test reads as before.
struct ModelVariant {
  const char* id;        // for example "openai_whisper-base.en"
  const char* fileName;  // for example "ggml-base.en.bin"
  qint64 sizeBytes;      // 0: not recorded here; the server's figure is used
  const char* sha256;    // lower-case hex; "" when not recorded here (see ModelDownloader)
  // The published file's size as shown to the user before a download, in bytes; never used
  // to check a download (sizeBytes and the server's figure are).
  qint64 shownBytes = 0;
  ModelFamily family = ModelFamily::whisper;
  const char* name = nullptr;  // as the user sees it; null: made from the id (displayName)
  // The languages it transcribes: ISO 639-1 codes separated by spaces, or "*" for the 99 of
  // the multilingual Whisper models; and the same in words for the model's card.
  const char* languages = "*";
  const char* languagesText = "99 languages";
  const char* repository = "ggerganov/whisper.cpp";  // "owner/name" on the model hub
  ModelOptions options = {};
  // The encoder's state size and layer count, which set how long a dictation takes.
  int encoderWidth = 0;
  int encoderLayers = 0;
  bool eightBit = false;  // q8_0 weights rather than 16-bit ones
};

// The catalogue of both families. Sizes and checksums are left empty where we have no
// verified figure of the published file: a wrong value would make every download fail, and
// the hub states both for each file, which the downloader checks against instead.
std::span<const ModelVariant> modelVariants();

// The row for `id`, or nullptr when no such variant exists.
const ModelVariant* findModelVariant(const QString& id);

// Whether the variant transcribes speech in `languageCode` ("en", "de", …).
bool speaksLanguage(const ModelVariant& variant, const QString& languageCode);

// The hub repository of the Whisper files, and so the folder every variant is stored under
// (see ModelStore).
inline constexpr char modelRepositoryOwner[] = "ggerganov";
inline constexpr char modelRepositoryName[] = "whisper.cpp";

}  // namespace murmelo
