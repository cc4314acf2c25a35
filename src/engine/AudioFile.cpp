/*
 * Loads an audio file through libsndfile into the mono float samples at kSampleRate that the
 * engine works on. All channels are averaged into one, then soxr resamples when the file's rate
 * differs. Every rejection or library error is thrown as EngineError carrying the path.
 */
#include <sndfile.h>
#include <soxr.h>

#include <memory>

#include "engine/Engine.h"
#include "engine/LogMel.h"

namespace murmelo::engine {

namespace {

// The length cap is in frames: kMaxSeconds times the file's own sample rate.
constexpr sf_count_t kMaxSeconds = 60 * 60;  // an hour is far beyond any dictation

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

std::vector<float> resample(const std::vector<float>& in, int fromRate) {
    // A file already at kSampleRate, or an empty one, is returned as is, without calling soxr.
    if (fromRate == kSampleRate || in.empty()) return in;
    const double ratio = double(kSampleRate) / fromRate;
    // The output is sized by the rate ratio with 16 slots spare and cut to what soxr wrote. A
    // ratio of 0.5 turns 1000 samples into 516 slots.
    std::vector<float> out(static_cast<size_t>(static_cast<double>(in.size()) * ratio) + 16);
    size_t done = 0;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t err = soxr_oneshot(fromRate, kSampleRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                                    &done, nullptr, &quality, nullptr);
    if (err) throw EngineError(std::string("cannot resample audio: ") + err);
    out.resize(done);
    return out;
}

}  // namespace

std::vector<float> readAudioFile(const std::string& path) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) throw EngineError("cannot read audio file " + path + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.channels > 64 || info.samplerate < 1000 || info.samplerate > 768000) {
        throw EngineError("audio file " + path + " has an unsupported layout");
    }
    // Frames are bounded before being multiplied by the channel count, so the allocation below
    // stays within an hour of 64 channels.
    if (info.frames < 0 || info.frames > kMaxSeconds * info.samplerate) {
        throw EngineError("audio file " + path + " is too long");
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * info.channels);
    // The read may return fewer frames than the header states; only the frames read become
    // samples.
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), info.frames);
    if (got < 0) throw EngineError("cannot read audio file " + path + ": " + sf_strerror(file.get()));
    std::vector<float> mono(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += interleaved[i * info.channels + c];
        mono[i] = sum / static_cast<float>(info.channels);
    }
    return resample(mono, info.samplerate);
}

}  // namespace murmelo::engine
