"""Whisper's audio front end in numpy: Slaney mel filters and the log-mel spectrogram.

Used by the model writer (the filter block of the file), by the reference forward pass and by
the training-data generator, so training, export and checking share one definition.
"""

import wave

import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
N_BINS = N_FFT // 2 + 1  # one-sided spectrum: 201 bins
CHUNK_SAMPLES = 30 * SAMPLE_RATE


def _hz_to_mel(f):
    """Slaney scale: linear below 1 kHz (200/3 Hz per mel), logarithmic above."""
    f = np.asarray(f, dtype=np.float64)
    f_sp = 200.0 / 3.0
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = np.log(6.4) / 27.0
    mel = f / f_sp
    high = f >= min_log_hz
    mel = np.where(high, min_log_mel + np.log(np.maximum(f, 1e-12) / min_log_hz) / logstep, mel)
    return mel


def _mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    f_sp = 200.0 / 3.0
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = np.log(6.4) / 27.0
    f = f_sp * m
    high = m >= min_log_mel
    return np.where(high, min_log_hz * np.exp(logstep * (m - min_log_mel)), f)


def mel_filters(n_mels):
    """Triangular filters 0..8 kHz on the Slaney mel scale with area normalisation.

    Returns float32 [n_mels, 201], to be applied to the power spectrum.
    """
    fft_freqs = np.linspace(0.0, SAMPLE_RATE / 2, N_BINS)
    mel_pts = np.linspace(_hz_to_mel(0.0), _hz_to_mel(SAMPLE_RATE / 2), n_mels + 2)
    hz_pts = _mel_to_hz(mel_pts)
    fdiff = np.diff(hz_pts)
    ramps = hz_pts[:, None] - fft_freqs[None, :]
    weights = np.zeros((n_mels, N_BINS), dtype=np.float64)
    for i in range(n_mels):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0.0, np.minimum(lower, upper))
    enorm = 2.0 / (hz_pts[2:n_mels + 2] - hz_pts[:n_mels])
    weights *= enorm[:, None]
    return weights.astype(np.float32)


def hann_window():
    n = np.arange(N_FFT, dtype=np.float64)
    return 0.5 * (1.0 - np.cos(2.0 * np.pi * n / N_FFT))


def log_mel(samples, filters, n_frames=None):
    """Log-mel spectrogram [n_mels, frames] (float32) of 16 kHz mono samples in [-1, 1].

    The signal gets 200 reflected samples in front and 30 s + 200 zeros behind; frame t starts
    at t * 160 in the padded signal. The full spectrogram has len(samples) // 160 + 3000
    frames; the (max - 8) floor uses the maximum over all of them. With n_frames only the first
    n_frames are returned (zero-padded audio only lowers values, so the maximum is found in
    the frames that cover the signal, which must lie within n_frames).
    """
    x = np.asarray(samples, dtype=np.float64)
    total = len(x) // HOP + CHUNK_SAMPLES // HOP
    if n_frames is None:
        n_frames = total
    pad = N_FFT // 2
    if len(x) > pad:
        front = x[1:pad + 1][::-1]
    else:
        # Too short to reflect fully: reflect what there is, zeros beyond.
        front = np.zeros(pad)
        r = x[1:][::-1]
        front[pad - len(r):] = r
    padded = np.concatenate([front, x, np.zeros(CHUNK_SAMPLES + pad)])
    need = (n_frames - 1) * HOP + N_FFT
    if len(padded) < need:
        padded = np.concatenate([padded, np.zeros(need - len(padded))])
    idx = np.arange(N_FFT)[None, :] + HOP * np.arange(n_frames)[:, None]
    frames = padded[idx] * hann_window()[None, :]
    spectrum = np.fft.rfft(frames, axis=1)
    power = spectrum.real ** 2 + spectrum.imag ** 2
    mel = power @ filters.astype(np.float64).T  # [frames, n_mels]
    logm = np.log10(np.maximum(mel, 1e-10))
    # The maximum over the whole padded spectrogram: frames beyond `total` do not exist.
    logm_valid = logm[:min(n_frames, total)]
    floor = logm_valid.max() - 8.0
    logm = np.maximum(logm, floor)
    logm = (logm + 4.0) / 4.0
    return logm.T.astype(np.float32)


def read_wav_16k_mono(path):
    """Samples of a 16 kHz mono 16-bit PCM WAVE file as float in [-1, 1)."""
    with wave.open(str(path), "rb") as w:
        if w.getframerate() != SAMPLE_RATE or w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise ValueError(f"{path}: expected 16 kHz mono 16-bit PCM, got "
                             f"{w.getframerate()} Hz, {w.getnchannels()} channel(s), "
                             f"{8 * w.getsampwidth()}-bit")
        data = w.readframes(w.getnframes())
    return np.frombuffer(data, dtype="<i2").astype(np.float32) / 32768.0


def write_wav_16k_mono(path, pcm_int16):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(np.asarray(pcm_int16, dtype="<i2").tobytes())
