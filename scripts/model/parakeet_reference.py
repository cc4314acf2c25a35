#!/usr/bin/python3
"""An independent numpy forward pass of a Parakeet model file, for checking the engine.

  parakeet_reference.py --model M.gguf (--wav W.wav | --features F.npy) --out DIR
      -> DIR/features.npy  log-mel features, frames x mels (float32)
         DIR/encoder.npy   encoder output, frames x d_model (float32)
         DIR/logits.npy    the joint's (or CTC head's) logits at every decoding step
         DIR/tokens.txt    greedy tokens, one "id frame duration" line each

Everything is computed in float64 from the dequantised weights, written from NeMo's
definitions: pre-emphasis 0.97, n_fft/2 zeros at both ends, a symmetric Hann window of
win_length centred in n_fft, power spectrum, Slaney mel filters, log(x + 2^-24) and
per-band normalisation over n / hop frames (unbiased standard deviation + 1e-5), the last
frame zero; the dw_striding subsampling;
Conformer layers with relative-position attention computed position by position (no
shift trick), batch norm as such (not folded); greedy TDT / RNN-T / CTC decoding.
"""

import argparse
import sys
import wave
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gguf_writer as gg  # noqa: E402

LN_EPS = 1e-5
BN_EPS = 1e-5


def read_wav(path):
    with wave.open(str(path), "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2 or w.getframerate() != 16000:
            raise SystemExit("need a 16 kHz mono 16-bit WAV")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0


def slaney_filters(sr, n_fft, n_mels, fmin, fmax):
    def hz_to_mel(f):
        f = np.asarray(f, dtype=np.float64)
        lin = f / (200.0 / 3)
        return np.where(f >= 1000.0, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / (np.log(6.4) / 27.0), lin)

    def mel_to_hz(m):
        m = np.asarray(m, dtype=np.float64)
        return np.where(m >= 15.0, 1000.0 * np.exp((np.log(6.4) / 27.0) * (m - 15.0)), m * 200.0 / 3)

    freqs = np.linspace(0, sr / 2, n_fft // 2 + 1)
    pts = mel_to_hz(np.linspace(hz_to_mel(fmin), hz_to_mel(fmax), n_mels + 2))
    fdiff = np.diff(pts)
    ramps = pts[:, None] - freqs[None, :]
    lower = -ramps[:-2] / fdiff[:-1, None]
    upper = ramps[2:] / fdiff[1:, None]
    weights = np.maximum(0, np.minimum(lower, upper))
    return weights * (2.0 / (pts[2:] - pts[:-2]))[:, None]


def features(pcm, kv):
    fe = "stt.frontend."
    n_fft, hop, win = kv[fe + "n_fft"], kv[fe + "hop_length"], kv[fe + "win_length"]
    x = np.concatenate([pcm[:1], pcm[1:] - np.float64(np.float32(kv[fe + "pre_emphasis"])) * pcm[:-1]])
    padded = np.pad(x, n_fft // 2)  # torch.stft's centring, pad_mode "constant"
    frames = 1 + len(x) // hop
    window = np.zeros(n_fft)
    start = (n_fft - win) // 2
    window[start:start + win] = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(win) / (win - 1))
    index = np.arange(n_fft)[None, :] + hop * np.arange(frames)[:, None]
    power = np.abs(np.fft.rfft(padded[index] * window, axis=1)) ** 2
    fb = slaney_filters(kv[fe + "sample_rate"], n_fft, kv[fe + "num_mels"], kv[fe + "f_min"], kv[fe + "f_max"])
    mel = np.log(power @ fb.T + 2.0 ** -24)
    valid = len(x) // hop  # NeMo's feature length: the centring adds one frame more
    if kv[fe + "normalize"] == "per_feature":
        mel = (mel - mel[:valid].mean(0)) / (mel[:valid].std(0, ddof=1) + 1e-5)
    mel[valid:] = 0
    return mel


class Reference:
    def __init__(self, path):
        f = gg.GgufFile(path)
        self.kv = f.values
        self.t = {name: f.array(name).astype(np.float64) for name in f.tensors}
        e = "stt.parakeet.encoder."
        self.layers, self.d, self.heads = self.kv[e + "n_layers"], self.kv[e + "d_model"], self.kv[e + "n_heads"]
        self.kernel = self.kv[e + "conv_kernel"]
        self.use_bias = self.kv.get(e + "use_bias", False)
        self.xscaling = self.kv.get(e + "xscaling", False)
        self.head = self.kv.get("stt.parakeet.head_kind", "tdt")
        self.blank = self.kv["tokenizer.ggml.blank_token_id"]
        self.durations = self.kv.get("stt.parakeet.tdt.durations", [])
        self.max_symbols = self.kv.get("stt.parakeet.tdt.max_symbols", 10)

    def w(self, name):
        return self.t[name]

    def bias(self, name):
        return self.t[name] if name in self.t else 0.0

    # ---- encoder -------------------------------------------------------------------------

    @staticmethod
    def conv3x3(x, w, b, depthwise):
        """x [C_in, T, F]; kernel 3, stride 2, padding 1 on both axes."""
        _, t, f = x.shape
        xp = np.pad(x, ((0, 0), (1, 1), (1, 1)))
        t2, f2 = (t - 1) // 2 + 1, (f - 1) // 2 + 1
        out = np.zeros((w.shape[0], t2, f2)) + b[:, None, None]
        for i in range(3):
            for j in range(3):
                patch = xp[:, i:i + 2 * t2 - 1:2, j:j + 2 * f2 - 1:2]
                out += w[:, 0, i, j][:, None, None] * (patch if depthwise else patch[0][None])
        return out

    @staticmethod
    def pointwise(x, w, b):
        return np.einsum("oc,ctf->otf", w[:, :, 0, 0], x) + b[:, None, None]

    def subsample(self, feats):
        p = "enc.pre_encode."
        x = feats[None]  # [1, T, F]: time is the kernel's first axis
        x = np.maximum(self.conv3x3(x, self.w(p + "conv.0.weight"), self.w(p + "conv.0.bias"), False), 0)
        x = self.conv3x3(x, self.w(p + "conv.2.weight"), self.w(p + "conv.2.bias"), True)
        x = np.maximum(self.pointwise(x, self.w(p + "conv.3.weight"), self.w(p + "conv.3.bias")), 0)
        x = self.conv3x3(x, self.w(p + "conv.5.weight"), self.w(p + "conv.5.bias"), True)
        x = np.maximum(self.pointwise(x, self.w(p + "conv.6.weight"), self.w(p + "conv.6.bias")), 0)
        c, t, f = x.shape
        x = x.transpose(1, 0, 2).reshape(t, c * f)
        x = x @ self.w(p + "out.weight").T + self.w(p + "out.bias")
        return x * np.sqrt(self.d) if self.xscaling else x

    @staticmethod
    def layer_norm(x, w, b):
        mu = x.mean(-1, keepdims=True)
        var = ((x - mu) ** 2).mean(-1, keepdims=True)
        return (x - mu) / np.sqrt(var + LN_EPS) * w + b

    def ln(self, x, name):
        return self.layer_norm(x, self.w(name + ".weight"), self.w(name + ".bias"))

    def linear(self, x, name):
        return x @ self.w(name + ".weight").T + self.bias(name + ".bias")

    @staticmethod
    def silu(x):
        return x / (1 + np.exp(-x))

    def feed_forward(self, x, p):
        return self.linear(self.silu(self.linear(x, p + ".linear1")), p + ".linear2")

    def attention(self, x, p):
        t, d = x.shape
        dk = d // self.heads
        q, k, v = (self.linear(x, p + n) for n in (".linear_q", ".linear_k", ".linear_v"))
        rel = np.arange(t - 1, -t, -1, dtype=np.float64)  # positions T-1 ... -(T-1)
        div = np.exp(-np.arange(0, d, 2) * np.log(10000.0) / d)
        pe = np.zeros((2 * t - 1, d))
        pe[:, 0::2] = np.sin(rel[:, None] * div)
        pe[:, 1::2] = np.cos(rel[:, None] * div)
        pos = pe @ self.w(p + ".linear_pos.weight").T
        u, vb = self.w(p + ".pos_bias_u"), self.w(p + ".pos_bias_v")
        out = np.zeros_like(q)
        # Row of pos holding relative position i - j: (T - 1) - (i - j).
        rows = (t - 1) - (np.arange(t)[:, None] - np.arange(t)[None, :])
        for h in range(self.heads):
            sl = slice(h * dk, (h + 1) * dk)
            ac = (q[:, sl] + u[h]) @ k[:, sl].T
            ph = pos[:, sl][rows]  # [T, T, dk]
            bd = np.einsum("id,ijd->ij", q[:, sl] + vb[h], ph)
            s = (ac + bd) / np.sqrt(dk)
            s = np.exp(s - s.max(-1, keepdims=True))
            s /= s.sum(-1, keepdims=True)
            out[:, sl] = s @ v[:, sl]
        return self.linear(out, p + ".linear_out")

    def convolution(self, x, p):
        t, d = x.shape
        y = x @ self.w(p + ".pointwise1.weight")[:, :, 0].T + self.bias(p + ".pointwise1.bias")
        y = y[:, :d] / (1 + np.exp(-y[:, d:]))
        half = (self.kernel - 1) // 2
        yp = np.pad(y, ((half, half), (0, 0)))
        dw = self.w(p + ".depthwise.weight")[:, 0, :]  # [d, k]
        z = np.zeros_like(y) + self.bias(p + ".depthwise.bias")
        for j in range(self.kernel):
            z += yp[j:j + t] * dw[:, j]
        z = (z - self.w(p + ".bn.running_mean")) / np.sqrt(self.w(p + ".bn.running_var") + BN_EPS)
        z = z * self.w(p + ".bn.weight") + self.w(p + ".bn.bias")
        z = self.silu(z)
        return z @ self.w(p + ".pointwise2.weight")[:, :, 0].T + self.bias(p + ".pointwise2.bias")

    def encode(self, feats):
        x = self.subsample(feats)
        for i in range(self.layers):
            p = f"enc.blocks.{i}."
            x = x + 0.5 * self.feed_forward(self.ln(x, p + "norm_ff1"), p + "ff1")
            x = x + self.attention(self.ln(x, p + "norm_attn"), p + "attn")
            x = x + self.convolution(self.ln(x, p + "norm_conv"), p + "conv")
            x = x + 0.5 * self.feed_forward(self.ln(x, p + "norm_ff2"), p + "ff2")
            x = self.ln(x, p + "norm_out")
        return x

    # ---- decoding ------------------------------------------------------------------------

    def lstm_step(self, token, state):
        n = self.kv["stt.parakeet.predictor.n_layers"]
        x = np.zeros(self.kv["stt.parakeet.predictor.hidden"]) if token < 0 else self.w("pred.embed.weight")[token]
        new = []
        for i in range(n):
            h, c = state[i]
            g = self.w(f"pred.lstm.{i}.Wx") @ x + self.w(f"pred.lstm.{i}.Wh") @ h + self.w(f"pred.lstm.{i}.bias")
            gi, gf, gg_, go = np.split(g, 4)
            sig = lambda z: 1 / (1 + np.exp(-z))  # noqa: E731
            c = sig(gf) * c + sig(gi) * np.tanh(gg_)
            h = sig(go) * np.tanh(c)
            new.append((h, c))
            x = h
        return x, new

    def joint(self, enc_proj, pred):
        z = enc_proj + pred @ self.w("joint.pred.weight").T + self.w("joint.pred.bias")
        act = self.kv["stt.parakeet.joint.activation"]
        z = np.maximum(z, 0) if act == "relu" else (1 / (1 + np.exp(-z)) if act == "sigmoid" else np.tanh(z))
        return z @ self.w("joint.out.weight").T + self.w("joint.out.bias")

    def decode(self, enc):
        if self.head == "ctc":
            logits = enc @ self.w("head.ctc.weight")[:, :, 0].T + self.w("head.ctc.bias")
            tokens, prev = [], -1
            for t, label in enumerate(logits.argmax(1)):
                if label != prev and label != self.blank:
                    tokens.append((int(label), t, 1))
                prev = label
            return tokens, logits
        tdt = self.head == "tdt"
        n_tok = self.blank + 1
        enc_proj = enc @ self.w("joint.enc.weight").T + self.w("joint.enc.bias")
        hidden = self.kv["stt.parakeet.predictor.hidden"]
        state = [(np.zeros(hidden), np.zeros(hidden))] * self.kv["stt.parakeet.predictor.n_layers"]
        pred, next_state = self.lstm_step(-1, state)
        tokens, all_logits = [], []
        frame, symbols, steps = 0, 0, 0
        while frame < len(enc) and steps < 16 * len(enc) + 1024:
            steps += 1
            logits = self.joint(enc_proj[frame], pred)
            all_logits.append(logits)
            token = int(logits[:n_tok].argmax())
            blank = token == self.blank
            duration = self.durations[int(logits[n_tok:].argmax())] if tdt else 1
            if not blank:
                tokens.append((token, frame, duration))
                state = next_state
                pred, next_state = self.lstm_step(token, state)
            if not tdt:
                symbols += 1
                if blank or symbols >= self.max_symbols:
                    frame, symbols = frame + 1, 0
                continue
            frame += duration
            symbols += 1
            if duration != 0:
                symbols = 0
            elif self.max_symbols and symbols >= self.max_symbols:
                frame, symbols = frame + 1, 0
            elif blank and self.max_symbols:
                frame, symbols = frame + 1, 0
        return tokens, np.array(all_logits)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--model", required=True)
    ap.add_argument("--wav")
    ap.add_argument("--features")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    ref = Reference(args.model)
    if args.features:
        feats = np.load(args.features).astype(np.float64)
    else:
        feats = features(read_wav(args.wav), ref.kv)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    np.save(out / "features.npy", feats.astype(np.float32))
    enc = ref.encode(feats)
    np.save(out / "encoder.npy", enc.astype(np.float32))
    tokens, logits = ref.decode(enc)
    np.save(out / "logits.npy", logits.astype(np.float32))
    with open(out / "tokens.txt", "w") as f:
        for token, frame, duration in tokens:
            f.write(f"{token} {frame} {duration}\n")


if __name__ == "__main__":
    main()
