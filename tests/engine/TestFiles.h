// Files the engine tests exchange with the numpy references: .npy arrays, 16-bit WAVs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace murmelo::engine::test {

namespace fs = std::filesystem;

// A 2-D float array as loaded from .npy, with data in row-major order holding rows times cols
// values.
struct Array2D {
    int64_t rows = 0, cols = 0;
    std::vector<float> data;
};

// Writes a float32 .npy file: an 8-byte prefix, a 2-byte header length, a text header, then
// rows*cols floats.
inline void saveNpy(const fs::path& path, const float* data, int64_t rows, int64_t cols) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                         std::to_string(cols) + "), }";
    // Pads with spaces so that the prefix, length field, header and final newline total a multiple
    // of 64 bytes; a 70-byte header gets 47 spaces and one newline, giving 10 + 118 = 128.
    header.append(63 - (10 + header.size()) % 64, ' ');
    header += '\n';
    std::ofstream out(path, std::ios::binary);
    const uint16_t len = static_cast<uint16_t>(header.size());
    out.write("\x93NUMPY\x01\x00", 8);
    out.write(reinterpret_cast<const char*>(&len), 2);
    out << header;
    out.write(reinterpret_cast<const char*>(data), rows * cols * 4);
}

inline Array2D loadNpy(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[10];
    in.read(magic, 10);
    uint16_t len;
    std::memcpy(&len, magic + 8, 2);
    std::string header(len, '\0');
    in.read(header.data(), len);
    std::smatch m;
    EXPECT_NE(header.find("'<f4'"), std::string::npos) << header;
    Array2D a;
    // If no '(rows, cols)' shape appears in the header, an empty array comes back without reading
    // any data.
    if (!std::regex_search(header, m, std::regex(R"(\((\d+), (\d+)\))"))) return a;
    a.rows = std::stoll(m[1]);
    a.cols = std::stoll(m[2]);
    a.data.resize(static_cast<size_t>(a.rows * a.cols));
    in.read(reinterpret_cast<char*>(a.data.data()), static_cast<std::streamsize>(a.data.size() * 4));
    if (header.find("'fortran_order': True") != std::string::npos) {  // stored column by column
        std::vector<float> rowMajor(a.data.size());
        for (int64_t r = 0; r < a.rows; ++r) {
            // Column-major storage puts element (r, c) at c * rows + r, so this loop transposes it
            // into row-major order.
            for (int64_t c = 0; c < a.cols; ++c) rowMajor[r * a.cols + c] = a.data[c * a.rows + r];
        }
        a.data = std::move(rowMajor);
    }
    return a;
}

// Largest difference relative to the largest reference magnitude.
inline double relativeError(const float* ours, const Array2D& ref) {
    // The 1e-12 floor keeps an all-zero reference from dividing by zero; ours must hold at least
    // as many values as the reference.
    double maxDiff = 0, maxRef = 1e-12;
    for (size_t i = 0; i < ref.data.size(); ++i) {
        maxDiff = std::max(maxDiff, std::abs(double(ours[i]) - ref.data[i]));
        maxRef = std::max(maxRef, std::abs(double(ref.data[i])));
    }
    return maxDiff / maxRef;
}

inline void writeWav16(const fs::path& path, const std::vector<int16_t>& pcm) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow plus
    // the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    // PCM format, one channel, 16 kHz, byte rate 16000 × 2 = 32000, and 2-byte frames of 16 bits.
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// A rising tone with a little noise: enough structure to light up every mel band.
inline std::vector<int16_t> testSignal(double seconds) {
    // The sample count truncates seconds × 16000, so 0.5 s gives 8000 samples.
    std::vector<int16_t> pcm(static_cast<size_t>(seconds * 16000));
    uint32_t noise = 12345;
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double t = i / 16000.0;
        // A fixed seed makes the noise, and so the whole signal, identical on every run.
        noise = noise * 1664525u + 1013904223u;
        const double v =
            0.3 * std::sin(2 * std::numbers::pi * (200 + 1500 * t) * t) + 0.02 * ((noise >> 8) / double(1 << 24) - 0.5);
        pcm[i] = static_cast<int16_t>(std::lround(v * 32767));
    }
    return pcm;
}

}  // namespace murmelo::engine::test
