#!/usr/bin/python3
"""Synthesises the word-phrase data set with espeak-ng and computes its log-mels.

  make_speech_data.py --out DIR [--seed S] [--train N] [--heldout N] [--jobs J]

Writes DIR/train.npz, DIR/heldout_seen.npz (training voices, unseen phrases) and
DIR/heldout_unseen.npz (an unseen voice). Each holds float16 log-mels [N, 80, 2 * n_audio_ctx], word
indices (-1 padded, all -1 for a clip without speech), and the 16-bit audio of every clip.
Every clip is generated from its own seed, so the output is the same for any --jobs.
"""

import argparse
import json
import os
import subprocess
import sys
from multiprocessing import Pool
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tiny_words as tw  # noqa: E402
import whisper_audio as wa  # noqa: E402



def synthesise(text, voice, speed, pitch):
    """espeak-ng speech resampled to 16 kHz float by sox (no dither, so it is repeatable)."""
    speak = subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch),
                            "--stdout", text], check=True, capture_output=True)
    conv = subprocess.run(["sox", "-D", "-t", "wav", "-", "-t", "raw", "-e", "floating-point",
                           "-b", "32", "-r", str(wa.SAMPLE_RATE), "-c", "1", "-"],
                          input=speak.stdout, check=True, capture_output=True)
    return np.frombuffer(conv.stdout, dtype="<f4").astype(np.float64)


def trim(x):
    peak = np.abs(x).max()
    if peak <= 0:
        return x
    loud = np.nonzero(np.abs(x) > 0.01 * peak)[0]
    return x[loud[0]:loud[-1] + 1]


def make_clip(job):
    """One clip: (int16 audio, word indices). job = (seed tuple, kind, words, voice)."""
    seed, kind, words, voice = job
    rng = np.random.default_rng(seed)
    if kind == "speech":
        speed = int(rng.integers(140, 201))
        pitch = int(rng.integers(25, 76))
        x = trim(synthesise(" ".join(tw.WORDS[w] for w in words), voice, speed, pitch))
        lead = np.zeros(int(rng.uniform(0.05, 0.4) * wa.SAMPLE_RATE))
        tail = np.zeros(int(rng.uniform(0.05, 0.3) * wa.SAMPLE_RATE))
        x = np.concatenate([lead, x, tail])
        x = x / np.abs(x).max() * np.exp(rng.uniform(np.log(0.05), np.log(0.95)))
        if rng.random() < 0.5:
            x = x + rng.standard_normal(len(x)) * np.abs(x).max() * 10 ** rng.uniform(-3.0, -1.7)
    else:
        n = int(rng.uniform(0.5, 4.7) * wa.SAMPLE_RATE)  # the longer ones are dropped below
        style = rng.integers(0, 3)
        if style == 0:
            x = np.zeros(n)
        else:
            x = rng.standard_normal(n) * 10 ** rng.uniform(-4.5, -2.3)
            if style == 2:  # mains hum under the hiss
                t = np.arange(n) / wa.SAMPLE_RATE
                x += 10 ** rng.uniform(-4.0, -2.5) * np.sin(2 * np.pi * rng.choice([50, 60]) * t)
        words = []
    pcm = np.clip(np.round(x * 32768.0), -32768, 32767).astype(np.int16)
    return pcm, words


def mel_of(pcm, filters):
    return wa.log_mel(pcm.astype(np.float32) / 32768.0, filters, tw.N_FRAMES).astype(np.float16)


def work(job):
    pcm, words = make_clip(job)
    if len(pcm) > tw.MAX_SECONDS * wa.SAMPLE_RATE:
        return None
    return pcm, words, mel_of(pcm, FILTERS)


FILTERS = wa.mel_filters(tw.N_MELS)


def random_phrase(rng):
    n = int(rng.integers(2, tw.MAX_WORDS + 1))
    return tuple(int(w) for w in rng.integers(0, len(tw.WORDS), n))


def build_jobs(seed, n_train, n_heldout, nospeech_frac=0.05):
    rng = np.random.default_rng(seed)
    train_phrases = set()
    jobs = {"train": [], "heldout_seen": [], "heldout_unseen": []}
    k = 0
    while len(jobs["train"]) < n_train:
        k += 1
        if rng.random() < nospeech_frac:
            jobs["train"].append(((seed, 1, k), "nospeech", (), ""))
            continue
        p = random_phrase(rng)
        train_phrases.add(p)
        voice = tw.TRAIN_VOICES[int(rng.integers(len(tw.TRAIN_VOICES)))]
        jobs["train"].append(((seed, 1, k), "speech", p, voice))
    for name, voices, tag in (("heldout_seen", tw.TRAIN_VOICES, 2),
                              ("heldout_unseen", [tw.UNSEEN_VOICE], 3)):
        seen = set()
        while len(jobs[name]) < n_heldout:
            k += 1
            p = random_phrase(rng)
            if p in train_phrases or p in seen:
                continue
            seen.add(p)
            voice = voices[int(rng.integers(len(voices)))]
            jobs[name].append(((seed, tag, k), "speech", p, voice))
        for i in range(20):  # a few clips without speech to check the no-speech answer
            k += 1
            jobs[name].append(((seed, tag, k), "nospeech", (), ""))
    return jobs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=1234)
    ap.add_argument("--train", type=int, default=8000)
    ap.add_argument("--heldout", type=int, default=300)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    jobs = build_jobs(args.seed, args.train, args.heldout)
    with Pool(args.jobs) as pool:
        for name in ("heldout_seen", "heldout_unseen", "train"):
            results = []
            for i, r in enumerate(pool.imap(work, jobs[name], chunksize=16)):
                if i % 500 == 0:
                    print(f"{name}: {i}/{len(jobs[name])}", flush=True)
                results.append(r)
            kept = [(j, r) for j, r in zip(jobs[name], results) if r is not None]
            words = np.full((len(kept), tw.MAX_WORDS), -1, dtype=np.int16)
            for i, (_, r) in enumerate(kept):
                words[i, :len(r[1])] = r[1]
            lengths = np.array([len(r[0]) for _, r in kept], dtype=np.int64)
            np.savez(out / f"{name}.npz",
                     mels=np.stack([r[2] for _, r in kept]),
                     words=words,
                     audio=np.concatenate([r[0] for _, r in kept]),
                     offsets=np.concatenate([[0], np.cumsum(lengths)]),
                     voices=np.array([j[3] for j, _ in kept]))
            print(f"{name}: kept {len(kept)} of {len(jobs[name])}", flush=True)
    (out / "done.json").write_text(json.dumps({"seed": args.seed, "train": args.train,
                                               "heldout": args.heldout}))


if __name__ == "__main__":
    main()
