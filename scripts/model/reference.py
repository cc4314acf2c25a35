#!/usr/bin/python3
"""An independent numpy forward pass of a ggml Whisper model, for checking the engine.

  reference.py --model M.bin --mel MEL.npy --tokens 50257,50362,... --out DIR
      -> DIR/encoder.npy (n_audio_ctx x n_state, float32) and DIR/logits.npy
         (len(tokens) x n_vocab, float32: the logits after each prompt token)
  reference.py --model M.bin --wav W.wav --mel-out MEL.npy
      -> the log-mel (n_mels x frames, float32) of a 16 kHz mono 16-bit WAV

Options: --wav may replace --mel for the forward pass; --audio-ctx N encodes only the first
2N mel frames (positions 0..N-1, the decoder attends to N positions); --gelu erf uses the
exact GELU instead of the tanh form. Everything is computed in float64 from the dequantised
weights of the file.
"""

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ggml_writer as gw  # noqa: E402
import whisper_audio as wa  # noqa: E402

LN_EPS = 1e-5


class Reference:
    def __init__(self, model, gelu="tanh"):
        self.m = model
        self.hp = model.hp
        self.t = {k: v.astype(np.float64) for k, v in model.tensors.items()}
        self.gelu = self._gelu_tanh if gelu == "tanh" else self._gelu_erf

    @staticmethod
    def _gelu_tanh(x):
        return 0.5 * x * (1.0 + np.tanh(np.sqrt(2.0 / np.pi) * (x + 0.044715 * x ** 3)))

    @staticmethod
    def _gelu_erf(x):
        from math import erf
        return 0.5 * x * (1.0 + np.vectorize(erf)(x / np.sqrt(2.0)))

    @staticmethod
    def layer_norm(x, w, b):
        mu = x.mean(-1, keepdims=True)
        var = ((x - mu) ** 2).mean(-1, keepdims=True)
        return (x - mu) / np.sqrt(var + LN_EPS) * w + b

    @staticmethod
    def conv1d(x, w, b, stride):
        """x [in, T], w [out, in, 3], padding 1 -> [out, T_out]."""
        cin, length = x.shape
        xp = np.pad(x, ((0, 0), (1, 1)))
        t_out = (length + 2 - 3) // stride + 1
        cols = np.stack([xp[:, k:k + stride * (t_out - 1) + 1:stride] for k in range(3)], axis=1)
        y = w.reshape(w.shape[0], -1) @ cols.reshape(cin * 3, t_out)
        return y + b.reshape(-1, 1)

    def linear(self, x, name, bias=True):
        y = x @ self.t[name + ".weight"].T
        return y + self.t[name + ".bias"] if bias else y

    def attention(self, x, src, prefix, n_head, causal):
        q = self.linear(x, prefix + ".query")
        k = self.linear(src, prefix + ".key", bias=False)
        v = self.linear(src, prefix + ".value")
        n, s = q.shape
        hd = s // n_head
        out = np.empty_like(q)
        for h in range(n_head):
            sl = slice(h * hd, (h + 1) * hd)
            att = (q[:, sl] * hd ** -0.25) @ (k[:, sl] * hd ** -0.25).T
            if causal:
                att = att + np.triu(np.full((n, src.shape[0]), -np.inf), 1)
            att = np.exp(att - att.max(-1, keepdims=True))
            att /= att.sum(-1, keepdims=True)
            out[:, sl] = att @ v[:, sl]
        return self.linear(out, prefix + ".out")

    def block(self, x, prefix, n_head, xa=None, causal=False):
        t = self.t
        h = self.layer_norm(x, t[prefix + ".attn_ln.weight"], t[prefix + ".attn_ln.bias"])
        x = x + self.attention(h, h, prefix + ".attn", n_head, causal)
        if xa is not None:
            h = self.layer_norm(x, t[prefix + ".cross_attn_ln.weight"], t[prefix + ".cross_attn_ln.bias"])
            x = x + self.attention(h, xa, prefix + ".cross_attn", n_head, False)
        h = self.layer_norm(x, t[prefix + ".mlp_ln.weight"], t[prefix + ".mlp_ln.bias"])
        h = self.gelu(self.linear(h, prefix + ".mlp.0"))
        return x + self.linear(h, prefix + ".mlp.2")

    def encode(self, mel, n_ctx=None):
        """mel [n_mels, frames] -> [n_ctx, n_state]; frames past the end of mel count as 0."""
        hp, t = self.hp, self.t
        n_ctx = n_ctx or hp.n_audio_ctx
        x = np.zeros((hp.n_mels, 2 * n_ctx))
        take = min(2 * n_ctx, mel.shape[1])
        x[:, :take] = mel[:, :take]
        x = self.gelu(self.conv1d(x, t["encoder.conv1.weight"], t["encoder.conv1.bias"], 1))
        x = self.gelu(self.conv1d(x, t["encoder.conv2.weight"], t["encoder.conv2.bias"], 2))
        x = x.T + t["encoder.positional_embedding"][:n_ctx]
        for i in range(hp.n_audio_layer):
            x = self.block(x, f"encoder.blocks.{i}", hp.n_audio_head)
        return self.layer_norm(x, t["encoder.ln_post.weight"], t["encoder.ln_post.bias"])

    def decode(self, tokens, xa):
        """Logits [len(tokens), n_vocab] after each token of the sequence."""
        hp, t = self.hp, self.t
        if len(tokens) > hp.n_text_ctx:
            raise ValueError(f"{len(tokens)} tokens exceed n_text_ctx {hp.n_text_ctx}")
        emb = t["decoder.token_embedding.weight"]
        x = emb[tokens] + t["decoder.positional_embedding"][:len(tokens)]
        for i in range(hp.n_text_layer):
            x = self.block(x, f"decoder.blocks.{i}", hp.n_text_head, xa=xa, causal=True)
        x = self.layer_norm(x, t["decoder.ln.weight"], t["decoder.ln.bias"])
        return x @ emb.T


def mel_of_wav(model, path):
    return wa.log_mel(wa.read_wav_16k_mono(path), model.filters)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--model", required=True)
    ap.add_argument("--mel")
    ap.add_argument("--wav")
    ap.add_argument("--mel-out")
    ap.add_argument("--tokens")
    ap.add_argument("--out")
    ap.add_argument("--audio-ctx", type=int, default=0)
    ap.add_argument("--gelu", choices=("tanh", "erf"), default="tanh")
    args = ap.parse_args()

    model = gw.read_model(args.model)
    if args.wav:
        mel = mel_of_wav(model, args.wav)
    elif args.mel:
        mel = np.load(args.mel).astype(np.float64)
    else:
        ap.error("give --mel or --wav")
    if args.mel_out:
        np.save(args.mel_out, mel.astype(np.float32))
    if args.out:
        if not args.tokens:
            ap.error("--out needs --tokens")
        n_ctx = args.audio_ctx or model.hp.n_audio_ctx
        if n_ctx > model.hp.n_audio_ctx:
            ap.error(f"--audio-ctx {n_ctx} exceeds the model's {model.hp.n_audio_ctx}")
        tokens = [int(x) for x in args.tokens.split(",") if x.strip()]
        ref = Reference(model, args.gelu)
        enc = ref.encode(mel, n_ctx)
        logits = ref.decode(tokens, enc)
        out = Path(args.out)
        out.mkdir(parents=True, exist_ok=True)
        np.save(out / "encoder.npy", enc.astype(np.float32))
        np.save(out / "logits.npy", logits.astype(np.float32))


if __name__ == "__main__":
    main()
