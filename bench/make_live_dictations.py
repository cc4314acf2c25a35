#!/usr/bin/python3
"""Dictations for the live-text bench: phrases of the test model's words spoken by espeak-ng,
with the time each word ends.

  make_live_dictations.py --out DIR [--count N] [--words MIN MAX] [--seed S]

Writes DIR/NNN.wav (16 kHz mono, 16 bit: 0.3 s of quiet, the phrase, 0.3 s of quiet) and
DIR/manifest.tsv: file, text, and the end of each word in seconds from the start of the file.
espeak-ng does not report where its words end, so the end of word k is the length of the
first k words spoken alone with the same voice, speed and pitch. A phrase's last word is
drawn out a little, so each end but the last comes out a few tens of milliseconds late, which
makes the bench's word-to-display figure a little short; the last word's end is exact.
Short phrases (2-4 words, the default) fit the trained test model's 3 s window; longer ones
time the passes of big random-weight models, whose words mean nothing.
"""

import argparse
import sys
import wave
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts" / "model"))
import make_speech_data as sd  # noqa: E402
import tiny_words as tw  # noqa: E402

RATE = 16000
QUIET = 0.3  # seconds before and after the phrase


def spoken(words, voice, speed, pitch):
    return sd.trim(sd.synthesise(" ".join(words), voice, speed, pitch))


def dictation(rng, n_words):
    words = [tw.WORDS[int(i)] for i in rng.integers(0, len(tw.WORDS), n_words)]
    voice = tw.TRAIN_VOICES[int(rng.integers(len(tw.TRAIN_VOICES)))]
    speed = int(rng.integers(150, 191))
    pitch = int(rng.integers(30, 71))
    x = spoken(words, voice, speed, pitch)
    ends = [len(spoken(words[:k], voice, speed, pitch)) for k in range(1, n_words)]
    ends = [min(e, len(x)) for e in ends] + [len(x)]
    x = x / np.abs(x).max() * 0.5
    quiet = np.zeros(int(QUIET * RATE))
    pcm = np.concatenate([quiet, x, quiet])
    pcm16 = np.clip(np.round(pcm * 32767.0), -32768, 32767).astype("<i2")
    return words, [QUIET + e / RATE for e in ends], pcm16


def write_wav(path, pcm16):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm16.tobytes())


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--words", type=int, nargs=2, default=(2, 4), metavar=("MIN", "MAX"))
    ap.add_argument("--seed", type=int, default=32)
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    rows = []
    for i in range(args.count):
        words, ends, pcm16 = dictation(rng, int(rng.integers(args.words[0], args.words[1] + 1)))
        name = f"{i:03d}.wav"
        write_wav(out / name, pcm16)
        rows.append(f"{name}\t{' '.join(words)}\t{','.join(f'{e:.3f}' for e in ends)}\n")
    (out / "manifest.tsv").write_text("# file\ttext\tword ends (s)\n" + "".join(rows))


if __name__ == "__main__":
    main()
