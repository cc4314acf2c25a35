// Token id → bytes, and the few lookups the decoder needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/HParams.h"

namespace murmelo::engine {

class Vocabulary {
public:
    // `stored` holds the file's records; ids past them get invented names.
    Vocabulary(std::vector<std::string> stored, const HParams& hparams);

    int32_t size() const { return static_cast<int32_t>(tokens_.size()); }
    const std::string& token(int32_t id) const;
    // The first id whose bytes are exactly `text`, or -1.
    int32_t find(std::string_view text) const;
    // Concatenated bytes of the ordinary text tokens (special ones are skipped).
    std::string decode(std::span<const int32_t> ids) const;
    int32_t storedCount() const { return storedCount_; }

    // Language codes in model order (index = language token − sot − 1).
    static std::span<const char* const> languageCodes();
    static int languageIndex(std::string_view code);  // -1 if unknown

private:
    std::vector<std::string> tokens_;
    std::unordered_map<std::string, int32_t> index_;
    int32_t storedCount_ = 0;
    int32_t eot_ = 0;
};

}  // namespace murmelo::engine
