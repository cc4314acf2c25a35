/*
 * Turns PCM samples into log-mel features. Each centred frame is pre-emphasised, windowed, turned
 * into a power spectrum by a half-length complex FFT, summed through Slaney-normalised triangular
 * mel filters and logged with a small guard. The constructor builds the window, the filters with
 * their non-zero bin ranges, the bit-reversal table and the twiddles once; powerSpectrum and
 * compute only read them, so frames run in parallel, each chunk with its own frame, power and
 * scratch buffers. Afterwards the last frame is zeroed and, when per-feature normalisation is on,
 * each band is standardised over the remaining frames.
 */
#include "engine/ParakeetFrontend.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace murmelo::engine {

namespace {

// The guard keeps the log finite where a frame's filtered power is zero: silence gives log(2^-24)
// ≈ −16.6 rather than −inf.
constexpr double kLogGuard = 5.9604644775390625e-08;  // 2^-24, NeMo's log_zero_guard_value
constexpr double kNormEps = 1e-5;

// librosa's Slaney mel scale: linear to 1 kHz (200/3 Hz per mel), logarithmic above.
double hzToMel(double hz) {
    constexpr double kSp = 200.0 / 3.0, kMinLogHz = 1000.0;
    // 1000 Hz is mel 15, and each 27 mels above it multiply the frequency by 6.4, so 6400 Hz lands
    // on mel 42.
    const double logStep = std::log(6.4) / 27.0;
    return hz < kMinLogHz ? hz / kSp : kMinLogHz / kSp + std::log(hz / kMinLogHz) / logStep;
}

double melToHz(double mel) {
    constexpr double kSp = 200.0 / 3.0, kMinLogHz = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    const double minLogMel = kMinLogHz / kSp;
    // Inverse of hzToMel: mel 15 gives 1000 Hz on either branch, so the linear and logarithmic
    // pieces meet there.
    return mel < minLogMel ? mel * kSp : kMinLogHz * std::exp(logStep * (mel - minLogMel));
}

// Triangles between consecutive mel points, each scaled by 2 / its width in Hz (Slaney's
// area normalisation), over the bins 0 … n_fft/2.
std::vector<float> slaneyFilters(int sampleRate, int nFft, int nMels, double fMin, double fMax) {
    const int bins = nFft / 2 + 1;
    std::vector<double> hz(static_cast<size_t>(nMels + 2));
    const double lo = hzToMel(fMin), hi = hzToMel(fMax);
    // nMels + 2 points equally spaced in mel give filter m its left edge hz[m], peak hz[m+1] and
    // right edge hz[m+2]; neighbouring triangles share edges.
    for (int m = 0; m < nMels + 2; ++m) hz[m] = melToHz(lo + (hi - lo) * m / (nMels + 1));
    std::vector<float> filters(static_cast<size_t>(nMels) * bins);
    for (int m = 0; m < nMels; ++m) {
        const double enorm = 2.0 / (hz[m + 2] - hz[m]);
        for (int k = 0; k < bins; ++k) {
            const double f = double(sampleRate) * k / nFft;
            const double lower = (f - hz[m]) / (hz[m + 1] - hz[m]);
            const double upper = (hz[m + 2] - f) / (hz[m + 2] - hz[m + 1]);
            // lower rises from 0 at hz[m] to 1 at the peak and upper falls from 1 there to 0 at
            // hz[m+2]; their minimum, clipped at 0, is the triangle and is zero outside it.
            filters[static_cast<size_t>(m) * bins + k] =
                static_cast<float>(std::max(0.0, std::min(lower, upper)) * enorm);
        }
    }
    return filters;
}

// Sample i of the pre-emphasised signal, zero outside it (torch.stft's constant padding);
// i runs from −n_fft/2 to n + n_fft/2.
double emphasised(std::span<const float> pcm, float alpha, int64_t i) {
    if (i < 0 || i >= static_cast<int64_t>(pcm.size())) return 0.0;
    const double x = pcm[static_cast<size_t>(i)];
    // The first sample is kept as it is because it has no predecessor for y[i] = x[i] − α·x[i−1];
    // indices before the start or past the end read as zero padding.
    return i == 0 ? x : x - double(alpha) * pcm[static_cast<size_t>(i - 1)];
}

}  // namespace

ParakeetFrontend::ParakeetFrontend(const ParakeetHParams& h)
    : nFft_(h.nFft),
      hop_(h.hopLength),
      nMels_(h.nMels),
      bins_(h.nFft / 2 + 1),
      preEmphasis_(h.preEmphasis),
      normalize_(h.normalizePerFeature) {
    // torch.hann_window(win_length, periodic=False), centred in the n_fft frame.
    window_.assign(static_cast<size_t>(nFft_), 0.0);
    // A window shorter than n_fft is centred with zeros on both sides; for example, n_fft 512 and
    // win_length 400 leave 56 zeros on each side.
    const int offset = (nFft_ - h.winLength) / 2;
    for (int i = 0; i < h.winLength; ++i)
        window_[offset + i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (h.winLength - 1));

    filters_ = slaneyFilters(h.sampleRate, nFft_, nMels_, h.fMin, h.fMax);
    for (int m = 0; m < nMels_; ++m) {
        const float* f = filters_.data() + static_cast<size_t>(m) * bins_;
        // The range of non-zero bins lets compute skip the zero taps. A filter that is zero
        // everywhere gets an empty range, with first and end both equal to bins.
        int first = 0, end = bins_;
        while (first < end && f[first] == 0.0f) ++first;
        while (end > first && f[end - 1] == 0.0f) --end;
        filterFirst_.push_back(first);
        filterEnd_.push_back(end);
    }

    const int half = nFft_ / 2;
    int bits = 0;
    while ((1 << bits) < half) ++bits;
    bitReverse_.resize(static_cast<size_t>(half));
    for (int i = 0; i < half; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
    for (int k = 0; k <= half; ++k) {
        const double a = -2.0 * std::numbers::pi * k / nFft_;
        twiddleCos_.push_back(std::cos(a));
        twiddleSin_.push_back(std::sin(a));
    }
}

// |X[k]|² for k = 0 … n_fft/2 of a real frame, through one complex transform of half the
// length: z[m] = x[2m] + i·x[2m+1], then X[k] = E[k] + e^(−2πik/N)·O[k] with the even and odd
// halves' transforms E and O untangled from Z.
void ParakeetFrontend::powerSpectrum(const double* frame, double* power, std::vector<double>& scratch) const {
    const int half = nFft_ / 2;
    scratch.resize(static_cast<size_t>(2 * half));
    double* re = scratch.data();
    double* im = scratch.data() + half;
    for (int m = 0; m < half; ++m) {
        // Even samples become the real parts and odd samples the imaginary parts, stored at
        // bit-reversed positions so that the in-place butterflies leave Z in natural order.
        const int r = bitReverse_[m];
        re[r] = frame[2 * m];
        im[r] = frame[2 * m + 1];
    }
    for (int len = 2; len <= half; len <<= 1) {
        const int step = nFft_ / len;  // twiddle index stride: e^(−2πij/len) = W_N^(j·N/len)
        for (int start = 0; start < half; start += len) {
            for (int j = 0; j < len / 2; ++j) {
                const double wr = twiddleCos_[j * step], wi = twiddleSin_[j * step];
                const int a = start + j, b = a + len / 2;
                const double tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
    for (int k = 0; k <= half; ++k) {
        // Z repeats every half, so k = half reads Z[0] again. k = 0 gives X[0] = E[0] + O[0], the
        // sum of all samples, and k = half gives their alternating sum through the twiddle −1.
        const int i = k % half, j = (half - k) % half;
        const double zr = re[i], zi = im[i], cr = re[j], ci = -im[j];  // Z[k], conj(Z[N/2 − k])
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
        const double orr = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);  // (Z − conj) / 2i
        const double wr = twiddleCos_[k], wi = twiddleSin_[k];
        const double xr = er + orr * wr - oi * wi, xi = ei + orr * wi + oi * wr;
        power[k] = xr * xr + xi * xi;
    }
}

ParakeetFeatures ParakeetFrontend::compute(std::span<const float> pcm, kernels::ThreadPool& pool) const {
    ParakeetFeatures out;
    out.nMels = nMels_;
    const int64_t n = static_cast<int64_t>(pcm.size());
    // Input shorter than minimumSamples() yields features with zero frames and no data.
    if (n < minimumSamples()) return out;
    out.frames = framesFor(n);
    out.data.resize(static_cast<size_t>(out.frames * nMels_));
    const int64_t pad = nFft_ / 2;
    pool.parallelFor(out.frames, [&](int64_t begin, int64_t end) {
        std::vector<double> frame(static_cast<size_t>(nFft_)), power(static_cast<size_t>(bins_)), scratch;
        for (int64_t t = begin; t < end; ++t) {
            // Frame t is centred on sample t·hop. With hop 160 and n_fft 512, frame 2 covers
            // samples 64 to 575.
            const int64_t first = t * hop_ - pad;
            for (int i = 0; i < nFft_; ++i) {
                // Zero window taps skip the emphasised() call, since their product would be zero
                // anyway.
                frame[i] = window_[i] == 0.0 ? 0.0 : window_[i] * emphasised(pcm, preEmphasis_, first + i);
            }
            powerSpectrum(frame.data(), power.data(), scratch);
            float* row = out.data.data() + t * nMels_;
            for (int m = 0; m < nMels_; ++m) {
                const float* f = filters_.data() + static_cast<size_t>(m) * bins_;
                double sum = 0;
                for (int k = filterFirst_[m]; k < filterEnd_[m]; ++k) sum += f[k] * power[k];
                row[m] = static_cast<float>(std::log(sum + kLogGuard));
            }
        }
    });
    // NeMo's features are n / hop frames long: the one more that the centred framing makes
    // is zero, and the statistics leave it out.
    float* last = out.data.data() + (out.frames - 1) * nMels_;
    // The row is zeroed before normalisation, and the normalisation loops stop at frames − 1, so
    // it stays zero.
    std::fill(last, last + nMels_, 0.0f);
    if (!normalize_) return out;

    // Per band: (x − mean) / (unbiased standard deviation + 1e-5).
    const int64_t frames = out.frames - 1;
    pool.parallelFor(nMels_, [&](int64_t begin, int64_t end) {
        for (int64_t m = begin; m < end; ++m) {
            double sum = 0;
            for (int64_t t = 0; t < frames; ++t) sum += out.data[t * nMels_ + m];
            const double mean = sum / frames;
            double squares = 0;
            for (int64_t t = 0; t < frames; ++t) {
                const double d = out.data[t * nMels_ + m] - mean;
                squares += d * d;
            }
            // Dividing by frames − 1 gives the unbiased deviation. For example, a band holding 1
            // and 3 has mean 2, squares 2 and deviation √2, so its values become about ∓0.707.
            const double scale = 1.0 / (std::sqrt(squares / double(frames - 1)) + kNormEps);
            for (int64_t t = 0; t < frames; ++t) {
                float& v = out.data[t * nMels_ + m];
                v = static_cast<float>((v - mean) * scale);
            }
        }
    });
    return out;
}

}  // namespace murmelo::engine
