/*
 * Maps token ids to their byte strings and back for the decoder. The constructor keeps the stored
 * records and indexes each string by its first id. It then fills every id up to nVocab with a
 * bracketed name built from the HParams special ids, the timestamp range and the language table.
 * decode joins only stored ids below end-of-text.
 */
#include "engine/Vocabulary.h"

#include <array>

namespace murmelo::engine {

namespace {

// inventedName and languageIndex both depend on this order.
constexpr std::array<const char*, 100> kLanguages = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

std::string inventedName(int32_t id, const HParams& hp) {
    const int32_t beg = hp.timestampBegin();
    // Timestamps are tested first, so every id from timestampBegin up is one: beg + 3 gives
    // "[_TT_3]".
    if (id >= beg) return "[_TT_" + std::to_string(id - beg) + "]";
    if (id == hp.eot()) return "[_EOT_]";
    if (id == hp.sot()) return "[_SOT_]";
    if (id == hp.translate()) return "[_TRANSLATE_]";
    if (id == hp.transcribe()) return "[_TRANSCRIBE_]";
    if (id == hp.solm()) return "[_SOLM_]";
    if (id == hp.prev()) return "[_PREV_]";
    if (id == hp.noSpeech()) return "[_NOSP_]";
    if (id == hp.noTimestamps()) return "[_NOT_]";
    // For example, id sot + 2 gives lang 1, which is "[_LANG_zh]".
    const int32_t lang = id - hp.sot() - 1;
    if (lang >= 0 && lang < hp.languageCount() && lang < static_cast<int32_t>(kLanguages.size())) {
        return std::string("[_LANG_") + kLanguages[lang] + "]";
    }
    return "[_extra_token_" + std::to_string(id) + "]";
}

}  // namespace

Vocabulary::Vocabulary(std::vector<std::string> stored, const HParams& hparams)
    : tokens_(std::move(stored)), eot_(hparams.eot()) {
    storedCount_ = static_cast<int32_t>(tokens_.size());
    // try_emplace keeps the earliest id when a string repeats, which is why find returns the first
    // match.
    for (int32_t id = 0; id < storedCount_; ++id) index_.try_emplace(tokens_[id], id);
    // Invented names never enter index_, so find cannot return these ids.
    for (int32_t id = storedCount_; id < hparams.nVocab; ++id) tokens_.push_back(inventedName(id, hparams));
}

const std::string& Vocabulary::token(int32_t id) const {
    static const std::string empty;
    // A static empty string keeps the returned reference valid for out-of-range ids.
    if (id < 0 || id >= size()) return empty;
    return tokens_[id];
}

int32_t Vocabulary::find(std::string_view text) const {
    auto it = index_.find(std::string(text));
    return it == index_.end() ? -1 : it->second;
}

std::string Vocabulary::decode(std::span<const int32_t> ids) const {
    std::string out;
    for (int32_t id : ids) {
        // Negative ids, special ids and invented ids add nothing.
        if (id >= 0 && id < eot_ && id < storedCount_) out += tokens_[id];
    }
    return out;
}

std::span<const char* const> Vocabulary::languageCodes() { return kLanguages; }

int Vocabulary::languageIndex(std::string_view code) {
    for (size_t i = 0; i < kLanguages.size(); ++i) {
        if (code == kLanguages[i]) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace murmelo::engine
