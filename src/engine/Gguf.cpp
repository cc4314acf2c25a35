/*
 * Parses a GGUF model file held in memory: the header, the key/value metadata, then the tensor
 * descriptions, and finally checks that each tensor's bytes lie inside the file and apart from all
 * others. A Reader walks the bytes front to back, and every problem throws EngineError through
 * invalid(). Metadata entries become GgufFile::Value objects stored by key; tensor entries record
 * shape, ggml type, offset and byte size, and get their data pointers only after the last entry,
 * because the data section starts at the first alignment multiple past it. The typed accessors go
 * through require(), which throws for a missing key or a wrong type. Tensor data pointers point
 * into the caller's byte span, so those bytes must outlive the GgufFile.
 */
#include "engine/Gguf.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/Engine.h"
#include "engine/kernels/Blocks.h"

namespace murmelo::engine {

namespace {

constexpr uint32_t kMagic = 0x46554747;  // "GGUF" read little-endian
// Far above any speech model (the 0.6B Parakeet has about 700 tensors and 40 keys), far
// below what would let a corrupt count allocate gigabytes.
constexpr uint64_t kMaxTensors = 1 << 16;
// The same kind of cap for metadata keys, checked before any entry is read.
constexpr uint64_t kMaxValues = 1 << 16;
constexpr uint64_t kMaxKeyLength = 65535;  // the format's own limit
constexpr uint64_t kMaxNameLength = 1024;  // tensor names (the format says 64)
// 1 << 24 bytes, about 16.8 million, for any one string value or string array element.
constexpr uint64_t kMaxStringLength = 1 << 24;
constexpr uint32_t kMaxDims = 4;
// general.alignment must be a power of two no larger than this.
constexpr uint32_t kMaxAlignment = 1 << 16;

[[noreturn]] void invalid(const std::string& what) { throw EngineError("invalid model file: " + what); }

// Names from the file go into error messages: only their first 80 characters are kept, and any
// byte outside printable ASCII becomes '?'.
std::string printable(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 80)) out += (c >= 32 && c < 127) ? c : '?';
    return out;
}

// Bounds-checked reading front to back.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return bytes_.size() - pos_; }

    // The 64-bit length is compared with what remains before it is cast to size_t, so a huge count
    // from a corrupt file fails here instead of wrapping. Returns a pointer into the bytes, not a
    // copy.
    const uint8_t* take(uint64_t n, const std::string& what) {
        if (n > remaining()) invalid("truncated (" + what + ")");
        const uint8_t* p = bytes_.data() + pos_;
        pos_ += static_cast<size_t>(n);
        return p;
    }
    template <typename T>
    T scalar(const std::string& what) {
        T v;
        std::memcpy(&v, take(sizeof(T), what), sizeof(T));
        return v;
    }
    // An 8-byte length, then that many bytes with no terminator. The length is checked against
    // maxLength before take(), so an oversized claim reports its length rather than a truncation.
    std::string string(uint64_t maxLength, const std::string& what) {
        const uint64_t len = scalar<uint64_t>(what + " length");
        if (len > maxLength) invalid(what + " is " + std::to_string(len) + " bytes long");
        const uint8_t* p = take(len, what);
        return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

using ValueType = GgufFile::ValueType;

// Bytes one element of a scalar type takes; 0 for strings and arrays.
size_t scalarSize(ValueType t) {
    switch (t) {
        case ValueType::U8:
        case ValueType::I8:
        case ValueType::Bool:
            return 1;
        case ValueType::U16:
        case ValueType::I16:
            return 2;
        case ValueType::U32:
        case ValueType::I32:
        case ValueType::F32:
            return 4;
        case ValueType::U64:
        case ValueType::I64:
        case ValueType::F64:
            return 8;
        default:
            return 0;
    }
}

bool isInteger(ValueType t) {
    switch (t) {
        case ValueType::U8:
        case ValueType::I8:
        case ValueType::U16:
        case ValueType::I16:
        case ValueType::U32:
        case ValueType::I32:
        case ValueType::U64:
        case ValueType::I64:
            return true;
        default:
            return false;
    }
}

bool isReal(ValueType t) { return t == ValueType::F32 || t == ValueType::F64; }

const char* valueTypeName(ValueType t) {
    switch (t) {
        case ValueType::U8:
            return "uint8";
        case ValueType::I8:
            return "int8";
        case ValueType::U16:
            return "uint16";
        case ValueType::I16:
            return "int16";
        case ValueType::U32:
            return "uint32";
        case ValueType::I32:
            return "int32";
        case ValueType::F32:
            return "float32";
        case ValueType::Bool:
            return "bool";
        case ValueType::String:
            return "string";
        case ValueType::Array:
            return "array";
        case ValueType::U64:
            return "uint64";
        case ValueType::I64:
            return "int64";
        case ValueType::F64:
            return "float64";
    }
    return "?";
}

// Any raw value above F64's is rejected before the cast to the enum.
ValueType readValueType(Reader& r, const std::string& key) {
    const uint32_t raw = r.scalar<uint32_t>("type of " + key);
    if (raw > static_cast<uint32_t>(ValueType::F64))
        invalid("value of '" + key + "' has unknown type " + std::to_string(raw));
    return static_cast<ValueType>(raw);
}

// Widens each integer type to int64_t. A U64 above the int64_t maximum, such as 2^63, is rejected
// rather than turned negative.
int64_t readInteger(Reader& r, ValueType t, const std::string& key) {
    switch (t) {
        case ValueType::U8:
            return r.scalar<uint8_t>(key);
        case ValueType::I8:
            return r.scalar<int8_t>(key);
        case ValueType::U16:
            return r.scalar<uint16_t>(key);
        case ValueType::I16:
            return r.scalar<int16_t>(key);
        case ValueType::U32:
            return r.scalar<uint32_t>(key);
        case ValueType::I32:
            return r.scalar<int32_t>(key);
        case ValueType::I64:
            return r.scalar<int64_t>(key);
        case ValueType::U64: {
            const uint64_t v = r.scalar<uint64_t>(key);
            if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                invalid("value of '" + key + "' is too large");
            return static_cast<int64_t>(v);
        }
        default:
            return 0;
    }
}

// F32 is widened to double; every other type is read as an 8-byte double, so callers pass only
// real types.
double readReal(Reader& r, ValueType t, const std::string& key) {
    return t == ValueType::F32 ? double(r.scalar<float>(key)) : r.scalar<double>(key);
}

// One byte that must be 0 or 1.
bool readBool(Reader& r, const std::string& key) {
    const uint8_t b = r.scalar<uint8_t>(key);
    if (b > 1) invalid("value of '" + key + "' is not a boolean (" + std::to_string(b) + ")");
    return b == 1;
}

// Fills only the fields that match `type`. For arrays, integer and bool elements both go into
// `integers` (bools as 0 or 1), reals into `reals` and strings into `strings`.
GgufFile::Value readValue(Reader& r, ValueType type, const std::string& key) {
    GgufFile::Value v;
    v.type = type;
    if (isInteger(type)) {
        v.integer = readInteger(r, type, key);
    } else if (isReal(type)) {
        v.real = readReal(r, type, key);
    } else if (type == ValueType::Bool) {
        v.boolean = readBool(r, key);
    } else if (type == ValueType::String) {
        v.string = r.string(kMaxStringLength, "value of " + key);
    } else {
        v.elementType = readValueType(r, key);
        const uint64_t count = r.scalar<uint64_t>("length of " + key);
        // Nested arrays are rejected, so `least` below is never zero.
        if (v.elementType == ValueType::Array) invalid("'" + key + "' is an array of arrays");
        // Every element takes at least one byte (a string at least eight): the count is
        // bounded by what is left of the file before anything is reserved.
        const size_t least = v.elementType == ValueType::String ? 8 : scalarSize(v.elementType);
        // Example: with 100 bytes left, a uint32 array may claim up to 25 elements; 26 is
        // rejected. Strings count 8 bytes each for their length field.
        if (count > r.remaining() / least) invalid("'" + key + "' claims " + std::to_string(count) + " elements");
        v.count = static_cast<size_t>(count);
        if (isInteger(v.elementType)) {
            v.integers.reserve(v.count);
            for (size_t i = 0; i < v.count; ++i) v.integers.push_back(readInteger(r, v.elementType, key));
        } else if (isReal(v.elementType)) {
            v.reals.reserve(v.count);
            for (size_t i = 0; i < v.count; ++i) v.reals.push_back(readReal(r, v.elementType, key));
        } else if (v.elementType == ValueType::Bool) {
            v.integers.reserve(v.count);
            for (size_t i = 0; i < v.count; ++i) v.integers.push_back(readBool(r, key) ? 1 : 0);
        } else {
            v.strings.reserve(v.count);
            for (size_t i = 0; i < v.count; ++i) v.strings.push_back(r.string(kMaxStringLength, "element of " + key));
        }
    }
    return v;
}

// Elements per storage block and the bytes one block takes.
struct TypeGeometry {
    int64_t block;
    int64_t bytes;
};

// The ggml types this engine reads: f32, f16 and the 32-element blocks.
std::optional<TypeGeometry> geometry(uint32_t type) {
    switch (type) {
        case 0:
            return TypeGeometry{1, 4};
        case 1:
            return TypeGeometry{1, 2};
        case 2:
        case 3:
        case 6:
        case 7:
        case 8: {
            const auto t = static_cast<kernels::WeightType>(type);
            return TypeGeometry{kernels::kBlock, kernels::blockBytes(t)};
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

int64_t GgufFile::Tensor::elements() const {
    int64_t n = 1;
    for (int64_t d : ne) n *= d;
    return n;
}

// Used for messages only: an index past the table gives "unknown".
const char* GgufFile::typeName(uint32_t type) {
    static const char* const names[] = {"f32",     "f16",    "q4_0",    "q4_1",  "q4_2",   "q4_3",  "q5_0",  "q5_1",
                                        "q8_0",    "q8_1",   "q2_K",    "q3_K",  "q4_K",   "q5_K",  "q6_K",  "q8_K",
                                        "iq2_xxs", "iq2_xs", "iq3_xxs", "iq1_s", "iq4_nl", "iq3_s", "iq2_s", "iq4_xs",
                                        "i8",      "i16",    "i32",     "i64",   "f64",    "iq1_m", "bf16"};
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : "unknown";
}

bool GgufFile::typeSupported(uint32_t type) { return geometry(type).has_value(); }

// The order matters: general.alignment must be known before tensor offsets are checked, and data
// pointers need the end of the tensor entries.
GgufFile::GgufFile(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    if (r.scalar<uint32_t>("magic") != kMagic) invalid("bad magic (not a GGUF file)");
    version_ = r.scalar<uint32_t>("version");
    // The counts that follow are 64-bit, and only these two versions are accepted.
    if (version_ != 2 && version_ != 3)
        invalid("GGUF version " + std::to_string(version_) + " is not supported (2 or 3)");
    const uint64_t tensorCount = r.scalar<uint64_t>("tensor count");
    const uint64_t valueCount = r.scalar<uint64_t>("key count");
    // Both counts are capped before tensors_ is reserved below.
    if (tensorCount > kMaxTensors) invalid("tensor count " + std::to_string(tensorCount) + " is out of range");
    if (valueCount > kMaxValues) invalid("key count " + std::to_string(valueCount) + " is out of range");

    for (uint64_t i = 0; i < valueCount; ++i) {
        std::string key = r.string(kMaxKeyLength, "key");
        // Empty keys are rejected, and a repeated key fails when emplace returns false.
        if (key.empty()) invalid("a key is empty");
        const ValueType type = readValueType(r, printable(key));
        Value v = readValue(r, type, printable(key));
        if (!values_.emplace(key, std::move(v)).second) invalid("key '" + printable(key) + "' appears twice");
    }
    // The key is optional; without it alignment_ keeps its initial value. a & (a - 1) is zero only
    // for powers of two: 64 & 63 is 0 and passes, while 48 & 47 is 32 and is rejected.
    if (const Value* a = find("general.alignment")) {
        if (!isInteger(a->type) || a->integer <= 0 || a->integer > kMaxAlignment || (a->integer & (a->integer - 1)))
            invalid("general.alignment is not a power of two up to 65536");
        alignment_ = static_cast<uint32_t>(a->integer);
    }

    tensors_.reserve(static_cast<size_t>(tensorCount));
    for (uint64_t i = 0; i < tensorCount; ++i) {
        Tensor t;
        t.name = r.string(kMaxNameLength, "tensor name");
        const std::string shown = printable(t.name);
        const uint32_t dims = r.scalar<uint32_t>("dimensions of " + shown);
        if (dims < 1 || dims > kMaxDims) invalid("tensor '" + shown + "' has " + std::to_string(dims) + " dimensions");
        int64_t elements = 1;
        for (uint32_t d = 0; d < dims; ++d) {
            // Example: dimensions 2^20 then 2^21 fail, because 2^20 elements already exceed 2^40 /
            // 2^21 = 2^19.
            const uint64_t n = r.scalar<uint64_t>("dimensions of " + shown);
            // Each dimension, and so their product, stays below 2^40: no overflow below.
            if (n < 1 || n > (uint64_t{1} << 40) || static_cast<uint64_t>(elements) > (uint64_t{1} << 40) / n)
                invalid("tensor '" + shown + "' has dimension " + std::to_string(n));
            t.ne.push_back(static_cast<int64_t>(n));
            elements *= static_cast<int64_t>(n);
        }
        t.type = r.scalar<uint32_t>("type of " + shown);
        t.offset = r.scalar<uint64_t>("offset of " + shown);
        const auto g = geometry(t.type);
        if (!g) {
            invalid("tensor '" + shown + "' is stored as " + typeName(t.type) +
                    ", which this engine does not read (f32, f16, q8_0, q5_0, q5_1, q4_0, q4_1)");
        }
        // A row must hold whole blocks, so the division below is exact.
        if (t.ne[0] % g->block != 0)
            invalid("tensor '" + shown + "' rows of " + std::to_string(t.ne[0]) + " do not fill " + typeName(t.type) +
                    " blocks");
        // Example: an f16 tensor of 384 × 1500 has 576,000 elements in blocks of 1 at 2 bytes,
        // giving 1,152,000 bytes.
        t.bytes = static_cast<size_t>(elements / g->block * g->bytes);
        // Offsets are relative to the data section and must be multiples of the alignment.
        if (t.offset % alignment_ != 0) invalid("tensor '" + shown + "' is not aligned");
        // tensorIndex_ stores positions in tensors_, so tensors_ is never reordered; the overlap
        // check sorts pointers instead.
        if (!tensorIndex_.emplace(t.name, tensors_.size()).second) invalid("tensor '" + shown + "' appears twice");
        tensors_.push_back(std::move(t));
    }

    // The data section starts at the next multiple of the alignment; every tensor's bytes
    // must lie inside the file and apart from every other tensor's.
    const size_t infoEnd = r.position();
    // Rounds up to the alignment: an info section ending at byte 1000 with alignment 32 puts the
    // data at 1024.
    const size_t dataStart = (infoEnd + alignment_ - 1) / alignment_ * alignment_;
    if (dataStart > bytes.size() && !tensors_.empty()) invalid("truncated (no tensor data)");
    // A file with no tensors may end before dataStart; the min then makes dataBytes 0.
    const size_t dataBytes = bytes.size() - std::min(dataStart, bytes.size());
    std::vector<const Tensor*> byOffset;
    for (Tensor& t : tensors_) {
        // offset is checked first so that dataBytes - offset cannot wrap, and the sum offset +
        // bytes is never formed.
        if (t.offset > dataBytes || t.bytes > dataBytes - t.offset)
            invalid("truncated (data of tensor " + printable(t.name) + ")");
        t.data = bytes.data() + dataStart + t.offset;
        byOffset.push_back(&t);
    }
    // Once the tensors are sorted by offset, comparing each with its successor is enough: if no
    // neighbours overlap, no pair does.
    std::sort(byOffset.begin(), byOffset.end(), [](const Tensor* a, const Tensor* b) { return a->offset < b->offset; });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i - 1]->offset + byOffset[i - 1]->bytes > byOffset[i]->offset)
            invalid("tensors '" + printable(byOffset[i - 1]->name) + "' and '" + printable(byOffset[i]->name) +
                    "' overlap");
    }
}

// nullptr when the key is absent.
const GgufFile::Value* GgufFile::find(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

const GgufFile::Tensor* GgufFile::tensor(const std::string& name) const {
    const auto it = tensorIndex_.find(name);
    return it == tensorIndex_.end() ? nullptr : &tensors_[it->second];
}

// A request for U64 accepts any integer type and F64 either real type; any other type must match
// exactly.
const GgufFile::Value& GgufFile::require(const std::string& key, ValueType type, const char* what) const {
    const Value* v = find(key);
    if (!v) invalid("key '" + key + "' is missing");
    const bool ok = type == ValueType::U64   ? isInteger(v->type)
                    : type == ValueType::F64 ? isReal(v->type)
                                             : v->type == type;
    if (!ok) invalid("key '" + key + "' is " + valueTypeName(v->type) + ", expected " + what);
    return *v;
}

// min and max are both inclusive.
int64_t GgufFile::integer(const std::string& key, int64_t min, int64_t max) const {
    const int64_t v = require(key, ValueType::U64, "an integer").integer;
    if (v < min || v > max)
        invalid(key + " = " + std::to_string(v) + " is outside " + std::to_string(min) + "…" + std::to_string(max));
    return v;
}

// The fallback applies only when the key is absent; a present key of the wrong type or out of
// range still throws.
int64_t GgufFile::integerOr(const std::string& key, int64_t fallback, int64_t min, int64_t max) const {
    return has(key) ? integer(key, min, max) : fallback;
}

double GgufFile::real(const std::string& key) const { return require(key, ValueType::F64, "a number").real; }

bool GgufFile::boolean(const std::string& key) const { return require(key, ValueType::Bool, "a boolean").boolean; }

bool GgufFile::booleanOr(const std::string& key, bool fallback) const { return has(key) ? boolean(key) : fallback; }

const std::string& GgufFile::string(const std::string& key) const {
    return require(key, ValueType::String, "a string").string;
}

std::string GgufFile::stringOr(const std::string& key, const std::string& fallback) const {
    return has(key) ? string(key) : fallback;
}

// An empty array of any element type passes and returns an empty vector.
const std::vector<int64_t>& GgufFile::integers(const std::string& key) const {
    const Value& v = require(key, ValueType::Array, "an array of integers");
    if (!isInteger(v.elementType) && v.count > 0)
        invalid("key '" + key + "' holds " + valueTypeName(v.elementType) + " elements, expected integers");
    return v.integers;
}

const std::vector<double>& GgufFile::reals(const std::string& key) const {
    const Value& v = require(key, ValueType::Array, "an array of numbers");
    if (!isReal(v.elementType) && v.count > 0)
        invalid("key '" + key + "' holds " + valueTypeName(v.elementType) + " elements, expected numbers");
    return v.reals;
}

const std::vector<std::string>& GgufFile::strings(const std::string& key) const {
    const Value& v = require(key, ValueType::Array, "an array of strings");
    if (v.elementType != ValueType::String && v.count > 0)
        invalid("key '" + key + "' holds " + valueTypeName(v.elementType) + " elements, expected strings");
    return v.strings;
}

}  // namespace murmelo::engine
