"""The word-phrase test model of the Parakeet family in PyTorch: a small FastConformer
encoder with a token-and-duration transducer (TDT), its loss and greedy decoding.

Every part computes what scripts/model/parakeet_reference.py (and so the engine) computes
on the exported file: NeMo's log-mel features, the dw_striding subsampling, Conformer
layers with relative-position attention, the LSTM prediction network and the joint. Padded
batches are masked so that each clip sees exactly what it would see alone: every
subsampling stage and the depthwise convolution read zeros past the clip's end, attention
ignores the padded frames and batch norm takes its statistics over the real frames only.

The vocabulary is one SentencePiece-like piece per word ("▁zero" … "▁off") after <unk>,
then the blank.
"""

import math
import sys
from pathlib import Path

import numpy as np
import torch
import torch.nn.functional as F
from torch import nn

sys.path.insert(0, str(Path(__file__).resolve().parent))
import parakeet_model as pm  # noqa: E402
import parakeet_reference as pr  # noqa: E402
import tiny_words as tw  # noqa: E402

PIECES = ["<unk>"] + ["\u2581" + w for w in tw.WORDS]
VOCAB = len(PIECES)  # without the blank
BLANK = VOCAB
DURATIONS = [0, 1, 2, 3, 4]

SHAPE = pm.Shape(layers=3, d_model=64, heads=2, d_ff=256, conv_kernel=9, n_mels=80, channels=16,
                 use_bias=True, xscaling=False, pred_hidden=64, pred_layers=1, joint_hidden=64,
                 vocab=VOCAB, head="tdt", durations=DURATIONS, max_symbols=10,
                 name="Parakeet TDT tiny words", variant="tdt-tiny-words", size_label="tiny")

# The front-end keys write_metadata stores, as the reference reads them.
FRONTEND = {"stt.frontend.n_fft": 512, "stt.frontend.hop_length": 160, "stt.frontend.win_length": 400,
            "stt.frontend.pre_emphasis": 0.97, "stt.frontend.sample_rate": 16000,
            "stt.frontend.num_mels": SHAPE.n_mels, "stt.frontend.f_min": 0.0, "stt.frontend.f_max": 8000.0,
            "stt.frontend.normalize": "per_feature"}


_FILTERS = pr.slaney_filters(16000, 512, SHAPE.n_mels, 0.0, 8000.0)
_WINDOW = np.zeros(512)
_WINDOW[56:456] = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 399)


def features(pcm16):
    """NeMo's normalised log-mel of int16 samples (frames × mels, float32): what
    parakeet_reference.features computes, with the filters and window made once."""
    pcm = pcm16.astype(np.float64) / 32768.0
    x = np.concatenate([pcm[:1], pcm[1:] - np.float64(np.float32(0.97)) * pcm[:-1]])
    padded = np.pad(x, 256)
    frames = 1 + len(x) // 160
    index = np.arange(512)[None, :] + 160 * np.arange(frames)[:, None]
    spectrum = np.fft.rfft(padded[index] * _WINDOW, axis=1)
    mel = np.log((spectrum.real ** 2 + spectrum.imag ** 2) @ _FILTERS.T + 2.0 ** -24)
    valid = len(x) // 160
    mel = (mel - mel[:valid].mean(0)) / (mel[:valid].std(0, ddof=1) + 1e-5)
    mel[valid:] = 0
    return mel.astype(np.float32)


def stage_lengths(n):
    return (n - 1) // 2 + 1


def time_mask(lengths, t):
    return torch.arange(t)[None, :] < lengths[:, None]  # [B, T]


class Subsampling(nn.Module):
    def __init__(self, s):
        super().__init__()
        c = s.channels
        self.conv0 = nn.Conv2d(1, c, 3, 2, 1)
        self.conv2 = nn.Conv2d(c, c, 3, 2, 1, groups=c)
        self.conv3 = nn.Conv2d(c, c, 1)
        self.conv5 = nn.Conv2d(c, c, 3, 2, 1, groups=c)
        self.conv6 = nn.Conv2d(c, c, 1)
        self.out = nn.Linear(c * s.sub_mels, s.d_model)
        self.xscale = math.sqrt(s.d_model) if s.xscaling else 1.0

    def forward(self, feats, lengths):
        """feats [B, T, F] → [B, T/8, d], lengths → encoder frames."""
        def masked(x, n):
            return x * time_mask(n, x.shape[2])[:, None, :, None]

        x = feats[:, None]
        n1 = stage_lengths(lengths)
        x = masked(F.relu(self.conv0(x)), n1)
        n2 = stage_lengths(n1)
        x = masked(self.conv2(x), n2)
        x = masked(F.relu(self.conv3(x)), n2)
        n3 = stage_lengths(n2)
        x = masked(self.conv5(x), n3)
        x = masked(F.relu(self.conv6(x)), n3)
        b, c, t, f = x.shape
        x = x.permute(0, 2, 1, 3).reshape(b, t, c * f)
        return self.out(x) * self.xscale, n3


def relative_positions(t, d):
    """Sinusoidal encodings of the relative positions T−1 … −(T−1): [2T−1, d]."""
    rel = torch.arange(t - 1, -t, -1, dtype=torch.float32)
    div = torch.exp(-torch.arange(0, d, 2, dtype=torch.float32) * (math.log(10000.0) / d))
    pe = torch.zeros(2 * t - 1, d)
    pe[:, 0::2] = torch.sin(rel[:, None] * div)
    pe[:, 1::2] = torch.cos(rel[:, None] * div)
    return pe


class RelAttention(nn.Module):
    def __init__(self, s):
        super().__init__()
        d, h = s.d_model, s.heads
        self.h, self.dk = h, d // h
        self.linear_q = nn.Linear(d, d, bias=s.use_bias)
        self.linear_k = nn.Linear(d, d, bias=s.use_bias)
        self.linear_v = nn.Linear(d, d, bias=s.use_bias)
        self.linear_out = nn.Linear(d, d, bias=s.use_bias)
        self.linear_pos = nn.Linear(d, d, bias=False)
        self.pos_bias_u = nn.Parameter(torch.zeros(h, self.dk))
        self.pos_bias_v = nn.Parameter(torch.zeros(h, self.dk))

    def forward(self, x, mask):
        b, t, d = x.shape
        split = lambda y: y.view(b, -1, self.h, self.dk).transpose(1, 2)  # noqa: E731
        q, k, v = split(self.linear_q(x)), split(self.linear_k(x)), split(self.linear_v(x))
        p = self.linear_pos(relative_positions(t, d)).view(2 * t - 1, self.h, self.dk).transpose(0, 1)
        ac = (q + self.pos_bias_u[None, :, None]) @ k.transpose(-1, -2)
        bd_all = (q + self.pos_bias_v[None, :, None]) @ p.transpose(-1, -2)[None]  # [B, H, T, 2T−1]
        i = torch.arange(t)
        index = ((t - 1) - i[:, None] + i[None, :]).expand(b, self.h, t, t)
        bd = bd_all.gather(-1, index)
        s = (ac + bd) / math.sqrt(self.dk)
        s = s.masked_fill(~mask[:, None, None, :], -1e4)
        out = s.softmax(-1) @ v
        return self.linear_out(out.transpose(1, 2).reshape(b, t, d))


class MaskedBatchNorm(nn.Module):
    """Batch norm over channels with statistics from the real frames only."""

    def __init__(self, d, momentum=0.1, eps=1e-5):
        super().__init__()
        self.weight = nn.Parameter(torch.ones(d))
        self.bias = nn.Parameter(torch.zeros(d))
        self.register_buffer("running_mean", torch.zeros(d))
        self.register_buffer("running_var", torch.ones(d))
        self.momentum, self.eps = momentum, eps

    def forward(self, x, mask):  # x [B, T, d]
        if self.training:
            m = mask[..., None].to(x.dtype)
            n = m.sum()
            mean = (x * m).sum((0, 1)) / n
            var = (((x - mean) * m) ** 2).sum((0, 1)) / n
            with torch.no_grad():
                self.running_mean.lerp_(mean, self.momentum)
                self.running_var.lerp_(var * n / (n - 1), self.momentum)
        else:
            mean, var = self.running_mean, self.running_var
        return (x - mean) / torch.sqrt(var + self.eps) * self.weight + self.bias


class ConvModule(nn.Module):
    def __init__(self, s):
        super().__init__()
        d, k = s.d_model, s.conv_kernel
        self.pointwise1 = nn.Conv1d(d, 2 * d, 1, bias=s.use_bias)
        self.depthwise = nn.Conv1d(d, d, k, padding=(k - 1) // 2, groups=d, bias=s.use_bias)
        self.bn = MaskedBatchNorm(d)
        self.pointwise2 = nn.Conv1d(d, d, 1, bias=s.use_bias)

    def forward(self, x, mask):
        y = F.glu(self.pointwise1(x.transpose(1, 2)), dim=1) * mask[:, None, :]
        z = self.bn(self.depthwise(y).transpose(1, 2), mask)
        return self.pointwise2(F.silu(z).transpose(1, 2)).transpose(1, 2)


class FeedForward(nn.Module):
    def __init__(self, s):
        super().__init__()
        self.linear1 = nn.Linear(s.d_model, s.d_ff, bias=s.use_bias)
        self.linear2 = nn.Linear(s.d_ff, s.d_model, bias=s.use_bias)

    def forward(self, x):
        return self.linear2(F.silu(self.linear1(x)))


class ConformerLayer(nn.Module):
    def __init__(self, s):
        super().__init__()
        d = s.d_model
        self.norm_ff1, self.norm_attn, self.norm_conv = nn.LayerNorm(d), nn.LayerNorm(d), nn.LayerNorm(d)
        self.norm_ff2, self.norm_out = nn.LayerNorm(d), nn.LayerNorm(d)
        self.ff1, self.ff2 = FeedForward(s), FeedForward(s)
        self.attn = RelAttention(s)
        self.conv = ConvModule(s)

    def forward(self, x, mask):
        x = x + 0.5 * self.ff1(self.norm_ff1(x))
        x = x + self.attn(self.norm_attn(x), mask)
        x = x + self.conv(self.norm_conv(x), mask)
        x = x + 0.5 * self.ff2(self.norm_ff2(x))
        return self.norm_out(x)


class TinyParakeet(nn.Module):
    def __init__(self, s=SHAPE):
        super().__init__()
        self.s = s
        self.pre_encode = Subsampling(s)
        self.blocks = nn.ModuleList([ConformerLayer(s) for _ in range(s.layers)])
        h, j = s.pred_hidden, s.joint_hidden
        self.embed = nn.Embedding(s.vocab + 1, h, padding_idx=s.vocab)  # the blank row: zeros
        self.lstm = nn.LSTM(h, h, num_layers=s.pred_layers, batch_first=True)
        self.joint_enc = nn.Linear(s.d_model, j)
        self.joint_pred = nn.Linear(h, j)
        self.joint_out = nn.Linear(j, s.joint_outputs)
        # Training only (not exported): a CTC head on the encoder, whose loss gets the
        # encoder to tell the words apart long before the transducer's alone would.
        self.ctc = nn.Linear(s.d_model, s.vocab + 1)

    def encode(self, feats, lengths):
        x, n = self.pre_encode(feats, lengths)
        mask = time_mask(n, x.shape[1])
        for block in self.blocks:
            x = block(x, mask)
        return x, n

    def predict(self, tokens, state=None):
        """tokens [B, U] (the blank id for the start) → [B, U, H]."""
        out, state = self.lstm(self.embed(tokens), state)
        return out, state

    def joint(self, enc_proj, pred_proj):
        return self.joint_out(F.relu(enc_proj + pred_proj))

    def forward(self, feats, lengths, targets):
        """Joint logits [B, T, U+1, V+1+durations] for targets [B, U] (padded with 0), the
        CTC head's log-probabilities [T, B, V+1] and the encoder frames."""
        enc, n = self.encode(feats, lengths)
        start = torch.full((targets.shape[0], 1), self.s.vocab, dtype=torch.long)
        pred, _ = self.predict(torch.cat([start, targets], 1))
        logits = self.joint(self.joint_enc(enc)[:, :, None], self.joint_pred(pred)[:, None])
        return logits, self.ctc(enc).log_softmax(-1).transpose(0, 1), n


NEG = -1e4  # log of "impossible": finite, so that gradients never meet inf − inf


def tdt_loss(logits, frames, targets, target_lengths, durations=DURATIONS):
    """Negative log-likelihood of each clip's words under the token-and-duration transducer.

    From lattice node (t, u) (t frames consumed, u words emitted) the joint at frame t with
    the prediction after u words emits the next word with duration d (to (t + d, u + 1),
    d may be 0) or the blank with duration d ≥ 1 (to (t + d, u)); token and duration
    probabilities are separate softmaxes. A clip's paths end with a blank that reaches
    exactly its last frame.
    """
    b, t_max, u1, _ = logits.shape
    tok = logits[..., :BLANK + 1].log_softmax(-1)
    dur = logits[..., BLANK + 1:].log_softmax(-1)  # [B, T, U+1, D]
    blank = tok[..., BLANK]  # [B, T, U+1]
    label = tok[:, :, :-1].gather(-1, targets[:, None, :, None].expand(b, t_max, u1 - 1, 1))[..., 0]
    label = F.pad(label, (0, 1), value=NEG)  # [B, T, U+1]: word u+1 from node u
    emit = {d: label + dur[..., i] for i, d in enumerate(durations)}
    stay = {d: blank + dur[..., i] for i, d in enumerate(durations) if d > 0}
    zero = emit.get(0)
    alphas = []
    for t in range(t_max):
        if t == 0:
            base = torch.full((b, u1), NEG)
            base[:, 0] = 0.0
        else:
            parts = []
            for d in durations:
                if d == 0 or d > t:
                    continue
                a = alphas[t - d]
                parts.append(a + stay[d][:, t - d])
                parts.append(F.pad(a[:, :-1] + emit[d][:, t - d, :-1], (1, 0), value=NEG))
            base = torch.stack(parts).logsumexp(0)
        if zero is not None:  # words of duration 0 chain along u on the same frame
            steps = F.pad(zero[:, t, :-1], (1, 0), value=0.0).cumsum(-1)
            base = steps + (base - steps).logcumsumexp(-1)
        alphas.append(base)
    alpha = torch.stack(alphas, 1)  # [B, T, U+1]
    rows = torch.arange(b)
    ends = []
    for i, d in enumerate(durations):
        if d == 0:
            continue
        t0 = frames - d
        ok = t0 >= 0
        t0c = t0.clamp(min=0)
        v = alpha[rows, t0c, target_lengths] + blank[rows, t0c, target_lengths] + dur[rows, t0c, target_lengths, i]
        ends.append(torch.where(ok, v, torch.full_like(v, NEG)))
    return -torch.stack(ends).logsumexp(0)


@torch.no_grad()
def greedy_decode(model, feats, lengths):
    """Greedy TDT decoding as the engine does it: lists of (word index, frame, duration)."""
    s = model.s
    enc, n = model.encode(feats, lengths)
    enc_proj = model.joint_enc(enc)
    results = []
    for i in range(len(feats)):
        frames = int(n[i])
        out = []
        token = torch.tensor([[s.vocab]])
        pred, state = model.predict(token)
        pred_proj = model.joint_pred(pred[0, 0])
        frame = symbols = steps = 0
        while frame < frames and steps < 16 * frames + 64:
            steps += 1
            logits = model.joint(enc_proj[i, frame], pred_proj)
            tok = int(logits[:s.vocab + 1].argmax())
            d = s.durations[int(logits[s.vocab + 1:].argmax())]
            if tok != s.vocab:
                out.append((tok - 1, frame, d))
                pred, state = model.predict(torch.tensor([[tok]]), state)
                pred_proj = model.joint_pred(pred[0, 0])
            frame += d
            symbols += 1
            if d != 0:
                symbols = 0
            elif symbols >= s.max_symbols or tok == s.vocab:
                frame, symbols = frame + 1, 0
        results.append(out)
    return results


def file_tensors(model):
    """The weights under the converter's tensor names, in PyTorch order."""
    sd = {k: v.detach().numpy().astype(np.float32) for k, v in model.state_dict().items()}
    out = {}
    for k, v in sd.items():
        if k.startswith("pre_encode."):
            out["enc." + k.replace("pre_encode.conv", "pre_encode.conv.")] = v
        elif k.startswith("blocks."):
            if k.endswith("num_batches_tracked"):
                continue
            out["enc." + k] = v
    h = model.s.pred_hidden
    emb = sd["embed.weight"].copy()
    emb[model.s.vocab] = 0
    out["pred.embed.weight"] = emb
    for i in range(model.s.pred_layers):
        out[f"pred.lstm.{i}.Wx"] = sd[f"lstm.weight_ih_l{i}"]
        out[f"pred.lstm.{i}.Wh"] = sd[f"lstm.weight_hh_l{i}"]
        out[f"pred.lstm.{i}.bias"] = sd[f"lstm.bias_ih_l{i}"] + sd[f"lstm.bias_hh_l{i}"]
    assert out["pred.lstm.0.Wx"].shape == (4 * h, h)
    for part in ("enc", "pred", "out"):
        out[f"joint.{part}.weight"] = sd[f"joint_{part}.weight"]
        out[f"joint.{part}.bias"] = sd[f"joint_{part}.bias"]
    return out


def check_loss(seed=0):
    """tdt_loss against the sum over every path of a small lattice, enumerated one by one."""
    torch.manual_seed(seed)
    logits = torch.randn(2, 5, 3, VOCAB + 1 + len(DURATIONS), dtype=torch.float64)
    targets, target_lengths, frames = torch.tensor([[3, 7], [5, 0]]), torch.tensor([2, 1]), torch.tensor([5, 3])
    fast = tdt_loss(logits, frames, targets, target_lengths)
    for b in range(2):
        tok, dur = logits[b, ..., :VOCAB + 1].log_softmax(-1), logits[b, ..., VOCAB + 1:].log_softmax(-1)
        t_end, u_end, paths = int(frames[b]), int(target_lengths[b]), []

        def walk(t, u, lp, after_blank):
            if t == t_end and u == u_end and after_blank:
                paths.append(lp)
            if t >= t_end:
                return
            for i, d in enumerate(DURATIONS):
                if u < u_end:
                    walk(t + d, u + 1, lp + tok[t, u, targets[b, u]] + dur[t, u, i], False)
                if d > 0:
                    walk(t + d, u, lp + tok[t, u, VOCAB] + dur[t, u, i], True)

        walk(0, 0, torch.tensor(0.0, dtype=torch.float64), False)
        slow = -torch.stack(paths).logsumexp(0)
        assert abs(float(fast[b]) - float(slow)) < 1e-6, (float(fast[b]), float(slow))
    print("tdt_loss equals the sum over all paths")


if __name__ == "__main__":
    check_loss()
