#pragma once

#include <QString>
#include <span>

namespace murmelo {

// One selectable Whisper model: the variant identifier the settings store, and the ggml
// file that holds it in the model hub's "ggerganov/whisper.cpp" repository.
struct ModelVariant {
  const char* id;        // for example "openai_whisper-base.en"
  const char* fileName;  // for example "ggml-base.en.bin"
  qint64 sizeBytes;      // 0: not recorded here; the server's figure is used
  const char* sha256;    // lower-case hex; "" when not recorded here (see ModelDownloader)
  // The published file's size as shown to the user before a download, in bytes; never used
  // to check a download (sizeBytes and the server's figure are).
  qint64 shownBytes = 0;
};

// The variant table. Sizes and checksums are left empty where we have no verified figure of
// the published file: a wrong value would make every download fail, and the hub states
// both for each file, which the downloader checks against instead.
std::span<const ModelVariant> modelVariants();

// The row for `id`, or nullptr when no such variant exists.
const ModelVariant* findModelVariant(const QString& id);

// The hub repository that holds every variant, and so the folder they are stored under.
inline constexpr char modelRepositoryOwner[] = "ggerganov";
inline constexpr char modelRepositoryName[] = "whisper.cpp";

}  // namespace murmelo
