#include "transcription/ModelDownloader.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(ModelDownloaderTest, ReadsASha256FromEtagHeaders) {
  const QByteArray sha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::vector<std::pair<QByteArray, QByteArray>> cases{
      {sha, sha},
      {'"' + sha + '"', sha},
      {"W/\"" + sha + '"', sha},
      {" \"" + sha.toUpper() + "\" ", sha},
      {"\"6b1e5cd2-6\"", ""},          // a plain server's ETag
      {'"' + sha.left(40) + '"', ""},  // a SHA-1 (git blob) is not enough
      {'"' + sha.left(63) + "g\"", ""},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ModelDownloader::sha256FromEtag(value), expected) << value.toStdString();
  }
}

}  // namespace
