/*
 * Tests that scanning a models folder lists each top-level folder as an installed model. Each
 * entry gets a display name derived from the folder name and a size summed from the regular files
 * beneath it, and the list is sorted by size. The helper builds sparse files, so the scan sees
 * real lengths without using disk space.
 */
#include "transcription/InstalledModels.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// Sparse files: the listed size is the files' length, so no disk space is used.
void makeFile(const QString& path, qint64 size) {
  // Creates the parent folders first, using the path with its last segment cut off.
  QDir().mkpath(path.section('/', 0, -2));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(size));
}

TEST(InstalledModelsTest, ListsVariantFoldersSmallestFirstWithTheirSizes) {
  QTemporaryDir dir;
  const QString root = dir.path();
  makeFile(root + "/openai_whisper-large-v3_turbo_954MB/ggml-large-v3-turbo-q8_0.bin", 954'000'000);
  makeFile(root + "/openai_whisper-tiny/ggml-tiny.bin", 74'000'000);
  // This file counts into the tiny folder: 74,000,000 + 1,999,999 = 75,999,999 bytes, which is
  // expected as 75, so sizes are whole decimal megabytes rounded down.
  makeFile(root + "/openai_whisper-tiny/nested/deeper/extra.bin", 1'999'999);  // any depth
  makeFile(root + "/openai_whisper-base.en/ggml-base.en.bin", 142'000'000);
  makeFile(root + "/openai_whisper-base/ggml-base.bin", 142'000'000);  // ties keep name order
  makeFile(root + "/openai_whisper-small.download", 5'000'000);        // a file, not a folder
  QDir().mkpath(root + "/empty");
  ASSERT_TRUE(QFile::link(root + "/openai_whisper-base/ggml-base.bin",
                          root + "/empty/link-to-base.bin"));  // a link is no regular file

  // The empty folder and the one holding only a link are listed with size 0 and come first, while
  // a file at the top level, like the .download one, is not listed.
  const std::vector<InstalledModel> expected{
      {"empty", "Whisper Empty", 0},
      {"openai_whisper-tiny", "Whisper Tiny", 75},
      {"openai_whisper-base", "Whisper Base", 142},
      {"openai_whisper-base.en", "Whisper Base (EN)", 142},
      {"openai_whisper-large-v3_turbo_954MB", "Whisper Large V3 Turbo", 954},
  };
  EXPECT_EQ(installedModels(root), expected);
}

TEST(InstalledModelsTest, MissingFolderGivesAnEmptyList) {
  QTemporaryDir dir;
  EXPECT_TRUE(installedModels(dir.filePath("does/not/exist")).empty());
}

TEST(InstalledModelsTest, DisplayNames) {
  const std::vector<std::pair<QString, QString>> cases{
      {"openai_whisper-large-v3_turbo_954MB", "Whisper Large V3 Turbo"},
      {"openai_whisper-base.en", "Whisper Base (EN)"},
      {"openai_whisper-small", "Whisper Small"},
      {"openai_whisper-large-v3_turbo", "Whisper Large V3 Turbo"},
      {"openai_whisper-large-v2", "Whisper Large V2"},
      {"openai_whisper-tiny.en", "Whisper Tiny (EN)"},
      {"distil-large-v3", "Whisper Distil Large V3"},
      {"my--model-3b", "Whisper My Model 3b"},  // empty pieces dropped; digits stay
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(displayName(id), name) << id.toStdString();
}

}  // namespace
