"""The Whisper architecture in PyTorch, sized for the word-phrase test model.

The decoder's token table holds only the tokens in use plus one shared row that stands for
every other vocabulary entry; its score gets log(number of those entries) added, which makes
the softmax over this short table equal to the softmax over the full vocabulary in which all
other rows carry the shared vector (what the export writes).
"""

import math

import numpy as np
import torch
import torch.nn.functional as F
from torch import nn

import tiny_words as tw

N_USED = len(tw.USED_TOKENS)
OTHER = N_USED  # compact id of the shared row
COMPACT = {tok: i for i, tok in enumerate(tw.USED_TOKENS)}
C_EOT, C_SOT, C_NOSP, C_NOT = (COMPACT[t] for t in (tw.EOT, tw.SOT, tw.NOSP, tw.NOT))
C_WORDS = [COMPACT[t] for t in tw.WORD_TOKENS]


def sinusoids(length, channels, max_timescale=10000):
    inc = np.log(max_timescale) / (channels // 2 - 1)
    inv = np.exp(-inc * np.arange(channels // 2))
    t = np.arange(length)[:, None] * inv[None, :]
    return np.concatenate([np.sin(t), np.cos(t)], axis=1).astype(np.float32)


class Attention(nn.Module):
    def __init__(self, n_state, n_head):
        super().__init__()
        self.n_head = n_head
        self.query = nn.Linear(n_state, n_state)
        self.key = nn.Linear(n_state, n_state, bias=False)
        self.value = nn.Linear(n_state, n_state)
        self.out = nn.Linear(n_state, n_state)

    def forward(self, x, source=None, causal=False):
        src = x if source is None else source
        b, t, s = x.shape
        h = self.n_head
        q = self.query(x).view(b, t, h, s // h).transpose(1, 2)
        k = self.key(src).view(b, src.shape[1], h, s // h).transpose(1, 2)
        v = self.value(src).view(b, src.shape[1], h, s // h).transpose(1, 2)
        att = (q @ k.transpose(-1, -2)) / math.sqrt(s // h)
        if causal:
            mask = torch.full((t, t), float("-inf"), device=x.device).triu(1)
            att = att + mask
        y = att.softmax(-1) @ v
        return self.out(y.transpose(1, 2).reshape(b, t, s))


class Block(nn.Module):
    def __init__(self, n_state, n_head, cross):
        super().__init__()
        self.attn = Attention(n_state, n_head)
        self.attn_ln = nn.LayerNorm(n_state)
        self.cross_attn = Attention(n_state, n_head) if cross else None
        self.cross_attn_ln = nn.LayerNorm(n_state) if cross else None
        # The engine evaluates GELU in its tanh form, so training uses the same.
        self.mlp = nn.Sequential(nn.Linear(n_state, 4 * n_state), nn.GELU(approximate="tanh"),
                                 nn.Linear(4 * n_state, n_state))
        self.mlp_ln = nn.LayerNorm(n_state)

    def forward(self, x, xa=None, causal=False):
        x = x + self.attn(self.attn_ln(x), causal=causal)
        if self.cross_attn is not None:
            x = x + self.cross_attn(self.cross_attn_ln(x), xa)
        return x + self.mlp(self.mlp_ln(x))


class Encoder(nn.Module):
    def __init__(self):
        super().__init__()
        s = tw.N_STATE
        self.conv1 = nn.Conv1d(tw.N_MELS, s, 3, padding=1)
        self.conv2 = nn.Conv1d(s, s, 3, stride=2, padding=1)
        self.register_buffer("positional_embedding",
                             torch.from_numpy(sinusoids(tw.N_AUDIO_CTX, s)))
        self.blocks = nn.ModuleList([Block(s, tw.N_HEAD, False) for _ in range(tw.N_AUDIO_LAYER)])
        self.ln_post = nn.LayerNorm(s)

    def forward(self, mel):
        x = F.gelu(self.conv1(mel), approximate="tanh")
        x = F.gelu(self.conv2(x), approximate="tanh").transpose(1, 2)
        x = x + self.positional_embedding[:x.shape[1]]
        for blk in self.blocks:
            x = blk(x)
        return self.ln_post(x)


class Decoder(nn.Module):
    def __init__(self):
        super().__init__()
        s = tw.N_STATE
        self.token_embedding = nn.Parameter(torch.randn(N_USED + 1, s) * 0.02)
        self.positional_embedding = nn.Parameter(torch.randn(tw.N_TEXT_CTX, s) * 0.01)
        self.blocks = nn.ModuleList([Block(s, tw.N_HEAD, True) for _ in range(tw.N_TEXT_LAYER)])
        self.ln = nn.LayerNorm(s)
        bias = torch.zeros(N_USED + 1)
        bias[OTHER] = math.log(tw.N_VOCAB - N_USED)
        self.register_buffer("other_bias", bias)

    def forward(self, tokens, xa):
        x = self.token_embedding[tokens] + self.positional_embedding[:tokens.shape[1]]
        for blk in self.blocks:
            x = blk(x, xa, causal=True)
        x = self.ln(x)
        return x @ self.token_embedding.T + self.other_bias


class TinyWhisper(nn.Module):
    def __init__(self):
        super().__init__()
        self.encoder = Encoder()
        self.decoder = Decoder()

    def forward(self, mel, tokens):
        return self.decoder(tokens, self.encoder(mel))


@torch.no_grad()
def greedy_decode(model, mel, max_tokens=10):
    """Greedy transcription the way the engine decodes without timestamps.

    Prompt sot, no-timestamps; the control tokens are never chosen; end-of-text is barred at
    the first step. Returns (list of word-index lists, no-speech probability per clip) where
    the no-speech probability is read at the first step before any filtering. A clip whose
    first pick is not a word ends with what it has.
    """
    xa = model.encoder(mel)
    b = mel.shape[0]
    tokens = torch.tensor([[C_SOT, C_NOT]] * b)
    banned = torch.zeros(N_USED + 1, dtype=torch.bool)
    banned[[C_SOT, C_NOT, C_NOSP]] = True
    done = torch.zeros(b, dtype=torch.bool)
    out = [[] for _ in range(b)]
    nosp = None
    word_of = {c: i for i, c in enumerate(C_WORDS)}
    for step in range(max_tokens):
        logits = model.decoder(tokens, xa)[:, -1]
        if step == 0:
            nosp = logits.softmax(-1)[:, C_NOSP]
        logits = logits.masked_fill(banned, float("-inf"))
        if step == 0:
            logits[:, C_EOT] = float("-inf")
        nxt = logits.argmax(-1)
        for i in range(b):
            if done[i]:
                continue
            c = int(nxt[i])
            if c in word_of:
                out[i].append(word_of[c])
            else:
                done[i] = True
        if bool(done.all()):
            break
        tokens = torch.cat([tokens, nxt[:, None]], dim=1)
    return out, nosp
