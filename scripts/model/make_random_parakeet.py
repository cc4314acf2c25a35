#!/usr/bin/python3
"""Writes a Parakeet model file with random weights in the GGUF layout of the transcribe.cpp
converter, as its published files store them.

  make_random_parakeet.py --shape 110m|0.6b-v2|0.6b-v3|test [--head tdt|rnnt|ctc]
      [--wtype f32|f16|q8_0] --seed S OUT.gguf

Shapes: 110m is nvidia/parakeet-tdt_ctc-110m (17 layers of 512, 80 mel bands, biases, a
one-layer LSTM), 0.6b-v2 and 0.6b-v3 the 24 layers of 1024 with 128 bands (v3 with the
8192-piece vocabulary and 25 languages), test a small shape for tests. With --wtype the
storage follows transcribe-quantize's presets (see parakeet_model.storage_type).

The weights are scaled like a trained model's (unit-variance activations, norms near one,
batch-norm statistics near zero mean and unit variance), the attention's output smaller. The joint's blank and duration
outputs get offsets so that the random model emits a token every few frames, as speech
does, rather than one on every step.
"""

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gguf_writer as gg  # noqa: E402
import parakeet_model as pm  # noqa: E402


def random_tensor(rng, name, shape, s):
    def normal(scale):
        return scale * rng.standard_normal(shape, dtype=np.float32)

    if name.endswith("running_var"):
        return np.exp(normal(0.2)).astype(np.float32)
    if name.endswith("running_mean"):
        return normal(0.1)
    if (name.endswith(".weight") and ("norm_" in name or ".bn." in name)):
        return 1.0 + normal(0.1)
    if name.endswith("pos_bias_u") or name.endswith("pos_bias_v"):
        return normal(0.1)
    if name == "joint.out.bias":
        b = normal(0.05)
        b[s.vocab] += 3.0  # the blank
        if s.head == "tdt":
            b[s.vocab + 1] -= 3.0  # duration 0: a token that stays on its frame
        return b
    if name.endswith("bias"):
        return normal(0.05)
    if name == "pred.embed.weight":
        e = normal(1.0)
        e[s.vocab] = 0  # the blank is the padding row
        return e
    if name == "joint.out.weight":
        return normal(1.0 / np.sqrt(shape[1]))
    if name.endswith("attn.linear_out.weight"):
        # Random attention spreads evenly over the frames and adds the same vector to each:
        # kept small, so that deep random encoders still tell their frames apart and the
        # words follow the audio rather than the prediction network alone.
        return normal(0.2 / np.sqrt(shape[1]))
    fan_in = int(np.prod(shape[1:]))
    return normal(1.0 / np.sqrt(fan_in))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shape", choices=sorted(pm.SHAPES), required=True)
    ap.add_argument("--head", choices=["tdt", "rnnt", "ctc"])
    ap.add_argument("--wtype", choices=["f32", "f16", "q8_0"], default="f16")
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("out")
    args = ap.parse_args()

    s = pm.SHAPES[args.shape]
    if args.head:
        s.head = args.head
        s.variant = f"{args.head}-{args.shape}"
    wtype = gg.TYPE_NAMES[args.wtype]
    rng = np.random.default_rng(args.seed)
    w = gg.GgufWriter("parakeet")
    pm.write_metadata(w, s, wtype, pm.synthetic_pieces(s.vocab))
    for name, shape, kind in pm.tensor_specs(s):
        w.add_tensor(name, random_tensor(rng, name, shape, s), pm.storage_type(kind, shape, wtype))
    w.write(args.out)


if __name__ == "__main__":
    main()
