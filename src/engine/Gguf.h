// A GGUF file held in memory, parsed and checked before anything in it is used: the
// container of the Parakeet model files (and of most recent ggml-based models).
//
// Layout (little-endian): magic "GGUF", version (2 or 3), tensor count and key/value count
// (64-bit); the key/value pairs (key string, value type, value); the tensor infos (name,
// dimension count, dimensions innermost first, ggml type, offset); padding to the file's
// alignment (general.alignment, 32 by default); the tensor data, each tensor at its offset
// from the start of that section, a multiple of the alignment. Strings are a 64-bit length
// and that many bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace murmelo::engine {

class GgufFile {
public:
    enum class ValueType : uint32_t {
        U8 = 0,
        I8 = 1,
        U16 = 2,
        I16 = 3,
        U32 = 4,
        I32 = 5,
        F32 = 6,
        Bool = 7,
        String = 8,
        Array = 9,
        U64 = 10,
        I64 = 11,
        F64 = 12,
    };

    // One metadata value. Integers of every width are kept as int64 (a uint64 above the
    // int64 range is refused at parse time), floats as double; an array holds elements of
    // one scalar or string type (nested arrays are refused).
    struct Value {
        ValueType type = ValueType::U8;
        ValueType elementType = ValueType::U8;  // arrays only
        int64_t integer = 0;
        double real = 0;
        bool boolean = false;
        std::string string;
        std::vector<int64_t> integers;
        std::vector<double> reals;
        std::vector<std::string> strings;
        size_t count = 0;  // array elements
    };

    struct Tensor {
        std::string name;
        std::vector<int64_t> ne;  // innermost dimension first
        uint32_t type = 0;        // ggml type id
        uint64_t offset = 0;      // from the start of the data section
        const uint8_t* data = nullptr;
        size_t bytes = 0;
        int64_t elements() const;
    };

    // Parses and checks the whole layout: magic, version, counts and lengths bounded before
    // anything is allocated, every read inside the file, value and tensor types known, each
    // tensor's data inside the file and apart from every other's. Throws EngineError
    // ("invalid model file: …") naming what is wrong. `bytes` must outlive this object.
    explicit GgufFile(std::span<const uint8_t> bytes);

    uint32_t version() const { return version_; }
    uint32_t alignment() const { return alignment_; }

    bool has(const std::string& key) const { return values_.count(key) != 0; }
    const Value* find(const std::string& key) const;

    // Typed reads that throw EngineError naming the key when it is missing, of another
    // type or out of range. Integer reads take any integer type; float reads f32 or f64.
    int64_t integer(const std::string& key, int64_t min, int64_t max) const;
    int64_t integerOr(const std::string& key, int64_t fallback, int64_t min, int64_t max) const;
    double real(const std::string& key) const;
    bool boolean(const std::string& key) const;
    bool booleanOr(const std::string& key, bool fallback) const;
    const std::string& string(const std::string& key) const;
    std::string stringOr(const std::string& key, const std::string& fallback) const;
    const std::vector<int64_t>& integers(const std::string& key) const;
    const std::vector<double>& reals(const std::string& key) const;
    const std::vector<std::string>& strings(const std::string& key) const;

    const std::vector<Tensor>& tensors() const { return tensors_; }
    const Tensor* tensor(const std::string& name) const;

    // ggml type ids this engine reads, their names, and block geometry.
    static const char* typeName(uint32_t type);
    static bool typeSupported(uint32_t type);

private:
    const Value& require(const std::string& key, ValueType type, const char* what) const;

    uint32_t version_ = 0;
    uint32_t alignment_ = 32;
    std::map<std::string, Value> values_;
    std::vector<Tensor> tensors_;
    std::map<std::string, size_t> tensorIndex_;
};

}  // namespace murmelo::engine
