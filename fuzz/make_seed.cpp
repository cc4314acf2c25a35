// Writes a small valid model file: the starting point of the fuzzer's corpus.
#include <cstdio>

#include "../tests/engine/TestModel.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.bin\n", argv[0]);
    return 2;
  }
  murmelo::engine::test::TestModelSpec shape;
  shape.vocabCount = 20;
  // The smallest width keeps the unavoidable 51 864-row embedding small, so the fuzzer runs fast.
  shape.nState = 1;
  shape.nHead = 1;
  shape.weightType = murmelo::engine::kernels::WeightType::F32;
  shape.nAudioCtx = 4;
  shape.nTextCtx = 4;
  const auto bytes = murmelo::engine::test::makeTestModel(shape).bytes();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
  return std::fclose(f) == 0 ? 0 : 1;
}
