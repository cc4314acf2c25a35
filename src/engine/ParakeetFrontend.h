// The log-mel features Parakeet models were trained on (NeMo's
// AudioToMelSpectrogramPreprocessor, as the transcribe.cpp converter describes it under
// stt.frontend.*): pre-emphasis y[n] = x[n] − 0.97·x[n−1]; n_fft/2 zeros at both ends
// (torch.stft's centring with pad_mode "constant"); frames of n_fft = 512 samples every hop
// (10 ms), each a symmetric Hann window of win_length (25 ms) centred in the 512; power
// spectrum; Slaney mel filters (librosa's, 0 Hz to 8 kHz); natural log of (energy + 2^-24);
// then each band normalised over the utterance's n / hop frames to zero mean and unit
// standard deviation (unbiased, plus 1e-5), and the one frame more that the centring makes
// set to zero. No dither: NeMo applies it only in training. The constants the file does
// not carry (the guard, the epsilon, the padding, the window's symmetry) are NeMo's
// FilterbankFeatures' and transcribe.cpp's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/ParakeetModel.h"
#include "engine/kernels/ThreadPool.h"

namespace murmelo::engine {

struct ParakeetFeatures {
    int nMels = 0;
    int64_t frames = 0;       // samples / hop + 1
    std::vector<float> data;  // frames × nMels, one row per frame
    float at(int64_t frame, int mel) const { return data[static_cast<size_t>(frame * nMels + mel)]; }
};

class ParakeetFrontend {
public:
    explicit ParakeetFrontend(const ParakeetHParams& hparams);

    // Features of 16 kHz mono samples; none for fewer than minimumSamples().
    ParakeetFeatures compute(std::span<const float> pcm, kernels::ThreadPool& pool) const;

    int64_t framesFor(int64_t samples) const { return samples / hop_ + 1; }
    int64_t minimumSamples() const { return 2 * hop_; }  // two frames for a deviation
    // The mel filter bank, nMels × (n_fft/2 + 1), row by row.
    const std::vector<float>& filters() const { return filters_; }

private:
    void powerSpectrum(const double* frame, double* power, std::vector<double>& scratch) const;

    int nFft_, hop_, nMels_, bins_;
    float preEmphasis_;
    bool normalize_;
    std::vector<double> window_;                   // n_fft, zero outside the centred win_length
    std::vector<float> filters_;                   // nMels × bins
    std::vector<int> filterFirst_, filterEnd_;     // the bins each filter weighs
    std::vector<int> bitReverse_;                  // of the half-length complex transform
    std::vector<double> twiddleCos_, twiddleSin_;  // e^(−2πik/n_fft), k < n_fft/2
};

}  // namespace murmelo::engine
