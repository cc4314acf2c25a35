#!/usr/bin/python3
"""Writes a Whisper model file with random weights in the exact ggml layout.

  make_random_model.py --shape tiny|base|small|medium|large-v3|large-v3-turbo|test
      [--n-audio-ctx N] [--n-text-ctx N] [--n-mels 80|128] [--multilingual] [--n-vocab N]
      [--wtype f32|f16|q8_0|q5_0|q4_0|q4_1|q5_1] [--says N] --seed S OUT.bin

The weights are scaled like a trained model's (unit-variance activations, layer norms near
one), so the forward pass stays in a realistic numeric range. The vocabulary is synthetic:
the 256 byte tokens in GPT-2 order (the space is id 220) and made-up merges. The large-v3
shapes come with their own 128 mel bands and multilingual vocabulary size.

With --says N (English-only shapes), the decoder ignores the audio and every file of speech
comes out as the same N made-up words, " w300 w301 …", in one segment from 0 to 1 s: its
layers' outputs are zero, so the next token is set by the position alone. The encoder and
the decoder still do all of their work, so the whole program can be timed on a big shape
with a phrase of known length.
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


def scripted_decoder(hp, n_words, arrays):
    """Makes the decoder say n_words words whatever it hears (see --says), by overwriting
    the tensors it needs in arrays (name -> array, the token embedding already in it)."""
    if hp.n_vocab >= 51865:
        raise SystemExit("--says needs an English-only vocabulary: its prompt is one token")
    eot = 50256
    timestamp_begin = 50363
    # The prompt is start-of-transcript alone, at position 0; position p predicts token p + 1.
    script = ([timestamp_begin] + [300 + i for i in range(n_words)]
              + [timestamp_begin + 50, eot])
    tokens = arrays["decoder.token_embedding.weight"]
    positional = np.zeros_like(arrays["decoder.positional_embedding"])
    for p, token in enumerate(script):
        # Twenty times the token's own row outweighs the row of the token read there, so the
        # final layer norm points at the scripted token and its logit leads by about 40.
        positional[p] = 20.0 * tokens[token]
    arrays["decoder.positional_embedding"] = positional
    arrays["decoder.ln.weight"] = np.ones_like(arrays["decoder.ln.weight"])
    arrays["decoder.ln.bias"] = np.zeros_like(arrays["decoder.ln.bias"])
    for name in arrays:
        if name.startswith("decoder.blocks.") and name.endswith(
                ("attn.out.weight", "attn.out.bias", ".mlp.2.weight", ".mlp.2.bias")):
            arrays[name] = np.zeros_like(arrays[name])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--shape", required=True, choices=sorted(gw.SHAPES))
    ap.add_argument("--n-audio-ctx", type=int)
    ap.add_argument("--n-text-ctx", type=int)
    ap.add_argument("--n-mels", type=int, choices=(80, 128), help="default: the shape's own")
    ap.add_argument("--multilingual", action="store_true")
    ap.add_argument("--n-vocab", type=int, help="override the vocabulary size")
    ap.add_argument("--wtype", default="f16", choices=sorted(gw.TYPE_NAMES))
    ap.add_argument("--says", type=int, metavar="N", help="decode N fixed words, whatever the audio")
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("out")
    args = ap.parse_args()

    hp = gw.hparams_for(args.shape, n_mels=args.n_mels, multilingual=args.multilingual,
                        wtype=gw.TYPE_NAMES[args.wtype], n_audio_ctx=args.n_audio_ctx,
                        n_text_ctx=args.n_text_ctx, n_vocab=args.n_vocab)
    rng = np.random.default_rng(args.seed)
    w = gw.ModelWriter(args.out, hp, gw.synthetic_vocab(hp.n_vocab))
    specs = gw.tensor_specs(hp)
    if args.says is None:
        for name, shape, _ in specs:
            w.add(name, random_tensor(rng, name, shape))
    else:
        # The positional rows depend on the token embedding, which comes after them in the
        # file: the decoder's tensors are made first and written in order.
        decoder = {name: random_tensor(rng, name, shape) for name, shape, _ in specs
                   if name.startswith("decoder.")}
        scripted_decoder(hp, args.says, decoder)
        for name, shape, _ in specs:
            w.add(name, decoder[name] if name in decoder else random_tensor(rng, name, shape))
    w.close()


if __name__ == "__main__":
    main()
