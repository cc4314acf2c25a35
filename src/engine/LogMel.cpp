#include "engine/LogMel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace murmelo::engine {

namespace {

using Complex = std::complex<double>;

// a·b without the infinity and NaN recovery of std::complex's operator* (a library call per
// product): the FFT's inputs are finite.
Complex times(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Mixed-radix FFT for the 400-point frame (2⁴·5²): split by the smallest
// factor, transform the parts, recombine with the twiddles of the full length.
class Fft400 {
public:
    Fft400() {
        for (int k = 0; k < kFrameLength; ++k) {
            const double a = -2.0 * std::numbers::pi * k / kFrameLength;
            twiddle_[k] = {std::cos(a), std::sin(a)};
        }
    }

    void run(const Complex* in, Complex* out, Complex* scratch) const { rec(in, 1, kFrameLength, out, scratch); }

private:
    static int smallestFactor(int n) {
        for (int p = 2; p * p <= n; ++p) {
            if (n % p == 0) return p;
        }
        return n;
    }

    Complex w(int exponent, int n) const {  // e^(−2πi·exponent/n)
        return twiddle_[(exponent % n) * (kFrameLength / n)];
    }

    void rec(const Complex* in, int stride, int n, Complex* out, Complex* scratch) const {
        if (n == 1) {
            out[0] = in[0];
            return;
        }
        const int p = smallestFactor(n);
        if (p == n) {
            for (int k = 0; k < n; ++k) {
                Complex sum = 0;
                for (int j = 0; j < n; ++j) sum += times(in[j * stride], w(j * k, n));
                out[k] = sum;
            }
            return;
        }
        const int m = n / p;
        for (int r = 0; r < p; ++r) rec(in + r * stride, stride * p, m, scratch + r * m, out + r * m);
        for (int k = 0; k < n; ++k) {
            Complex sum = 0;
            const int kk = k % m;
            for (int r = 0; r < p; ++r) sum += times(scratch[r * m + kk], w(r * k, n));
            out[k] = sum;
        }
    }

    Complex twiddle_[kFrameLength];
};

// The periodic Hann window over one frame, computed once rather than per frame and sample.
struct HannWindow {
    HannWindow() {
        for (int i = 0; i < kFrameLength; ++i) {
            value[i] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / kFrameLength));
        }
    }
    double value[kFrameLength];
};

// The range of frequency bins each mel filter weighs: outside it the filter is zero, and most
// of a filter is.
struct FilterSpan {
    int first = 0, last = 0;  // [first, last)
};

std::vector<FilterSpan> filterSpans(const ModelWeights& weights) {
    std::vector<FilterSpan> spans(static_cast<size_t>(weights.nMel));
    for (int m = 0; m < weights.nMel; ++m) {
        const float* filter = weights.melFilters.data() + static_cast<size_t>(m) * weights.nFft;
        int first = 0, last = weights.nFft;
        while (first < last && filter[first] == 0.0f) ++first;
        while (last > first && filter[last - 1] == 0.0f) --last;
        spans[m] = {first, last};
    }
    return spans;
}

// Sample i of the signal after 200 reflected samples at the start and zeros at the end.
float padded(std::span<const float> pcm, int64_t i) {
    const int64_t n = static_cast<int64_t>(pcm.size());
    int64_t j = i - kFrameLength / 2;
    if (j < 0) j = -j;
    return j < n ? pcm[j] : 0.0f;
}

}  // namespace

Spectrogram computeLogMel(std::span<const float> pcm, const ModelWeights& weights, int64_t padFrames,
                          kernels::ThreadPool& pool) {
    static const Fft400 fft;
    static const HannWindow hann;
    const std::vector<FilterSpan> spans = filterSpans(weights);
    Spectrogram s;
    s.nMel = weights.nMel;
    s.contentFrames = static_cast<int64_t>(pcm.size()) / kHop;
    s.frames = s.contentFrames + padFrames;
    s.data.assign(static_cast<size_t>(s.nMel) * s.frames, -10.0f);  // log10 of the floor

    // Frames that start past the signal see only zeros and keep the floor.
    const int64_t n = static_cast<int64_t>(pcm.size());
    const int64_t active = std::min<int64_t>(s.frames, (n + kFrameLength / 2) / kHop + 1);
    const int nBins = weights.nFft;
    pool.parallelFor(active, [&](int64_t begin, int64_t end) {
        std::vector<Complex> in(kFrameLength), out(kFrameLength), scratch(kFrameLength);
        std::vector<double> power(nBins);
        for (int64_t f = begin; f < end; ++f) {
            for (int i = 0; i < kFrameLength; ++i) in[i] = hann.value[i] * padded(pcm, f * kHop + i);
            fft.run(in.data(), out.data(), scratch.data());
            for (int k = 0; k < nBins; ++k) power[k] = std::norm(out[k]);
            for (int m = 0; m < s.nMel; ++m) {
                const float* filter = weights.melFilters.data() + static_cast<size_t>(m) * nBins;
                double sum = 0;
                for (int k = spans[m].first; k < spans[m].last; ++k) sum += filter[k] * power[k];
                s.data[m * s.frames + f] = static_cast<float>(std::log10(std::max(sum, 1e-10)));
            }
        }
    });

    const float max = *std::max_element(s.data.begin(), s.data.end());
    for (float& v : s.data) v = (std::max(v, max - 8.0f) + 4.0f) / 4.0f;
    return s;
}

}  // namespace murmelo::engine
