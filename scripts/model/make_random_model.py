#!/usr/bin/python3
"""Writes a Whisper model file with random weights in the exact ggml layout.

  make_random_model.py --shape tiny|base|small|medium|large-v3|large-v3-turbo|test
      [--n-audio-ctx N] [--n-text-ctx N] [--n-mels 80|128] [--multilingual] [--n-vocab N]
      [--wtype f32|f16|q8_0|q5_0|q4_0|q4_1|q5_1] --seed S OUT.bin

The weights are scaled like a trained model's (unit-variance activations, layer norms near
one), so the forward pass stays in a realistic numeric range. The vocabulary is synthetic:
the 256 byte tokens in GPT-2 order (the space is id 220) and made-up merges. The large-v3
shapes come with their own 128 mel bands and multilingual vocabulary size.
"""

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ggml_writer as gw  # noqa: E402


def sinusoids(length, channels):
    inc = np.log(10000) / (channels // 2 - 1)
    t = np.arange(length)[:, None] * np.exp(-inc * np.arange(channels // 2))[None, :]
    return np.concatenate([np.sin(t), np.cos(t)], axis=1)


def random_tensor(rng, name, shape):
    if name == "encoder.positional_embedding":
        return sinusoids(*shape)
    if name.endswith("ln.weight") or name.endswith("ln_post.weight"):
        return 1.0 + 0.1 * rng.standard_normal(shape, dtype=np.float32)
    if name.endswith(".bias") or name == "decoder.positional_embedding":
        return 0.05 * rng.standard_normal(shape, dtype=np.float32)
    if name == "decoder.token_embedding.weight":
        return 0.1 * rng.standard_normal(shape, dtype=np.float32)
    fan_in = int(np.prod(shape[1:]))
    return rng.standard_normal(shape, dtype=np.float32) / np.float32(np.sqrt(fan_in))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--shape", required=True, choices=sorted(gw.SHAPES))
    ap.add_argument("--n-audio-ctx", type=int)
    ap.add_argument("--n-text-ctx", type=int)
    ap.add_argument("--n-mels", type=int, choices=(80, 128), help="default: the shape's own")
    ap.add_argument("--multilingual", action="store_true")
    ap.add_argument("--n-vocab", type=int, help="override the vocabulary size")
    ap.add_argument("--wtype", default="f16", choices=sorted(gw.TYPE_NAMES))
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("out")
    args = ap.parse_args()

    hp = gw.hparams_for(args.shape, n_mels=args.n_mels, multilingual=args.multilingual,
                        wtype=gw.TYPE_NAMES[args.wtype], n_audio_ctx=args.n_audio_ctx,
                        n_text_ctx=args.n_text_ctx, n_vocab=args.n_vocab)
    rng = np.random.default_rng(args.seed)
    w = gw.ModelWriter(args.out, hp, gw.synthetic_vocab(hp.n_vocab))
    for name, shape, _ in gw.tensor_specs(hp):
        w.add(name, random_tensor(rng, name, shape))
    w.close()


if __name__ == "__main__":
    main()
