// The hyper-parameters at the head of a ggml Whisper file and the special
// token ids that follow from the vocabulary size.
#pragma once

#include <cstdint>

namespace murmelo::engine {

struct HParams {
    int32_t nVocab = 0;
    int32_t nAudioCtx = 0;
    int32_t nAudioState = 0;
    int32_t nAudioHead = 0;
    int32_t nAudioLayer = 0;
    int32_t nTextCtx = 0;
    int32_t nTextState = 0;
    int32_t nTextHead = 0;
    int32_t nTextLayer = 0;
    int32_t nMels = 0;
    int32_t ftype = 0;

    static constexpr int32_t kEnglishVocab = 51864;
    static constexpr int32_t kTimestampCount = 1501;  // 0.00 … 30.00 s in 20 ms steps

    bool isMultilingual() const { return nVocab >= 51865; }
    int32_t baseFtype() const { return ftype % 1000; }
    int32_t quantVersion() const { return ftype / 1000; }
    int32_t languageCount() const { return nVocab - 51765 - (isMultilingual() ? 1 : 0); }

    int32_t eot() const { return 50256 + (isMultilingual() ? 1 : 0); }
    int32_t sot() const { return eot() + 1; }
    int32_t languageToken(int index) const { return sot() + 1 + index; }
    int32_t translate() const { return 50357 + shift(); }
    int32_t transcribe() const { return 50358 + shift(); }
    int32_t solm() const { return 50359 + shift(); }
    int32_t prev() const { return 50360 + shift(); }
    int32_t noSpeech() const { return 50361 + shift(); }
    int32_t noTimestamps() const { return 50362 + shift(); }
    int32_t timestampBegin() const { return 50363 + shift(); }

private:
    // Multilingual vocabularies move the task tokens along by their extra languages.
    int32_t shift() const { return isMultilingual() ? languageCount() - 98 : 0; }
};

}  // namespace murmelo::engine
