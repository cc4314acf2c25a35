"""Writes and reads Whisper models in the legacy ggml container.

Layout, little-endian, no padding anywhere: magic 0x67676d6c; 11 int32 hyper-parameters;
mel filters (n_mel, n_fft = 201, float32 data); vocabulary (count, then length-prefixed raw
bytes); then tensor records (n_dims, name_len, type, ne[] innermost first, name, data) to
the end of the file.
"""

import struct
from dataclasses import dataclass, fields

import numpy as np

import whisper_audio as wa

MAGIC = 0x67676D6C

# ggml type ids and their block geometry: (elements per block, bytes per block).
F32, F16, Q4_0, Q4_1, Q5_0, Q5_1, Q8_0 = 0, 1, 2, 3, 6, 7, 8
BLOCK = {F32: (1, 4), F16: (1, 2), Q4_0: (32, 18), Q4_1: (32, 20), Q5_0: (32, 22),
         Q5_1: (32, 24), Q8_0: (32, 34)}
TYPE_NAMES = {"f32": F32, "f16": F16, "q4_0": Q4_0, "q4_1": Q4_1, "q5_0": Q5_0,
              "q5_1": Q5_1, "q8_0": Q8_0}
# Header ftype for each weight type: quantised files carry quantisation version 2.
FTYPE = {F32: 0, F16: 1, Q4_0: 2002, Q4_1: 2003, Q8_0: 2007, Q5_0: 2008, Q5_1: 2009}
WEIGHT_TYPE_OF_BASE_FTYPE = {0: F32, 1: F16, 2: Q4_0, 3: Q4_1, 7: Q8_0, 8: Q5_0, 9: Q5_1}


@dataclass
class HParams:
    n_vocab: int = 51864
    n_audio_ctx: int = 1500
    n_audio_state: int = 384
    n_audio_head: int = 6
    n_audio_layer: int = 4
    n_text_ctx: int = 448
    n_text_state: int = 384
    n_text_head: int = 6
    n_text_layer: int = 4
    n_mels: int = 80
    ftype: int = 1

    def pack(self):
        return struct.pack("<11i", *(getattr(self, f.name) for f in fields(self)))

    @property
    def weight_type(self):
        return WEIGHT_TYPE_OF_BASE_FTYPE[self.ftype % 1000]

    @property
    def multilingual(self):
        return self.n_vocab >= 51865


SHAPES = {
    "tiny": dict(n_audio_state=384, n_audio_head=6, n_audio_layer=4, n_text_layer=4),
    "base": dict(n_audio_state=512, n_audio_head=8, n_audio_layer=6, n_text_layer=6),
    "small": dict(n_audio_state=768, n_audio_head=12, n_audio_layer=12, n_text_layer=12),
    "medium": dict(n_audio_state=1024, n_audio_head=16, n_audio_layer=24, n_text_layer=24),
    # The v3 models: 128 mel bands and the vocabulary with one more language.
    "large-v3": dict(n_audio_state=1280, n_audio_head=20, n_audio_layer=32, n_text_layer=32,
                     n_mels=128, n_vocab=51866),
    # The large-v3 encoder with a 4-layer decoder.
    "large-v3-turbo": dict(n_audio_state=1280, n_audio_head=20, n_audio_layer=32, n_text_layer=4,
                           n_mels=128, n_vocab=51866),
    # A small shape for fast numerics tests: a 5 s window and a short text context.
    "test": dict(n_audio_state=64, n_audio_head=2, n_audio_layer=2, n_text_layer=2,
                 n_audio_ctx=250, n_text_ctx=64),
}


def hparams_for(shape, n_mels=None, multilingual=False, wtype=F16, n_audio_ctx=None,
                n_text_ctx=None, n_vocab=None):
    """The shape's hyper-parameters; n_mels and n_vocab default to the shape's own."""
    p = dict(SHAPES[shape])
    s = p.pop("n_audio_state")
    h = p.pop("n_audio_head")
    n_mels = n_mels or p.pop("n_mels", 80)
    p.pop("n_mels", None)
    hp = HParams(n_audio_state=s, n_text_state=s, n_audio_head=h, n_text_head=h,
                 n_mels=n_mels, ftype=FTYPE[wtype], **p)
    if n_vocab is not None:
        hp.n_vocab = n_vocab
    elif multilingual:
        hp.n_vocab = 51866 if n_mels == 128 else 51865
    if n_audio_ctx is not None:
        hp.n_audio_ctx = n_audio_ctx
    if n_text_ctx is not None:
        hp.n_text_ctx = n_text_ctx
    return hp


# ---------------------------------------------------------------------------------------
# Tensor list

def tensor_specs(hp):
    """[(name, torch-order shape, kind)] in state-dict order.

    kind: "w" big matrix in the file's weight type, "conv" f16 kernel (f32 in f32 files),
    "f32" always float32.
    """
    s, v = hp.n_audio_state, hp.n_vocab
    out = [("encoder.positional_embedding", (hp.n_audio_ctx, s), "f32"),
           ("encoder.conv1.weight", (s, hp.n_mels, 3), "conv"),
           ("encoder.conv1.bias", (s, 1), "f32"),
           ("encoder.conv2.weight", (s, s, 3), "conv"),
           ("encoder.conv2.bias", (s, 1), "f32")]

    def attn(prefix):
        return [(prefix + ".query.weight", (s, s), "w"), (prefix + ".query.bias", (s,), "f32"),
                (prefix + ".key.weight", (s, s), "w"),
                (prefix + ".value.weight", (s, s), "w"), (prefix + ".value.bias", (s,), "f32"),
                (prefix + ".out.weight", (s, s), "w"), (prefix + ".out.bias", (s,), "f32")]

    def ln(prefix):
        return [(prefix + ".weight", (s,), "f32"), (prefix + ".bias", (s,), "f32")]

    def mlp(prefix):
        return [(prefix + ".mlp.0.weight", (4 * s, s), "w"), (prefix + ".mlp.0.bias", (4 * s,), "f32"),
                (prefix + ".mlp.2.weight", (s, 4 * s), "w"), (prefix + ".mlp.2.bias", (s,), "f32")]

    for i in range(hp.n_audio_layer):
        p = f"encoder.blocks.{i}"
        out += attn(p + ".attn") + ln(p + ".attn_ln") + mlp(p) + ln(p + ".mlp_ln")
    out += ln("encoder.ln_post")
    out += [("decoder.positional_embedding", (hp.n_text_ctx, s), "f32"),
            ("decoder.token_embedding.weight", (v, s), "w")]
    for i in range(hp.n_text_layer):
        p = f"decoder.blocks.{i}"
        out += (attn(p + ".attn") + ln(p + ".attn_ln") + attn(p + ".cross_attn")
                + ln(p + ".cross_attn_ln") + mlp(p) + ln(p + ".mlp_ln"))
    out += ln("decoder.ln")
    return out


def storage_type(hp, kind):
    if kind == "f32":
        return F32
    if kind == "conv":
        return F32 if hp.weight_type == F32 else F16
    return hp.weight_type


# ---------------------------------------------------------------------------------------
# Quantisation (rows run along the innermost dimension; blocks of 32 along each row)

def _blocks(x):
    x = np.ascontiguousarray(x, dtype=np.float32)
    if x.shape[-1] % 32:
        raise ValueError(f"row length {x.shape[-1]} is not a multiple of 32")
    return x.reshape(-1, 32)


def _pack_nibbles(q):
    """q: [n, 32] values 0..15 -> [n, 16] bytes: element j<16 low nibble, j>=16 high nibble."""
    q = q.astype(np.uint8)
    return (q[:, :16] & 0x0F) | ((q[:, 16:] & 0x0F) << 4)


def _high_bits(q):
    """Bit 4 of each of 32 values as a little-endian uint32 (bit j = element j)."""
    bits = ((q.astype(np.uint32) >> 4) & 1) << np.arange(32, dtype=np.uint32)
    return bits.sum(axis=1, dtype=np.uint64).astype("<u4")


def _signed_max(b):
    i = np.abs(b).argmax(axis=1)
    return b[np.arange(len(b)), i]


def _inv(d):
    with np.errstate(divide="ignore"):
        return np.where(d != 0, 1.0 / np.where(d != 0, d, 1), 0.0).astype(np.float32)


def quantize(x, ttype):
    """Bytes of float array x in ggml type ttype (rows along the last axis)."""
    if ttype == F32:
        return np.ascontiguousarray(x, dtype="<f4").tobytes()
    if ttype == F16:
        return np.ascontiguousarray(x, dtype="<f2").tobytes()
    b = _blocks(x)
    n = len(b)
    if ttype == Q8_0:
        d = (np.abs(b).max(axis=1) / 127.0).astype(np.float32)
        v = b * _inv(d)[:, None]
        q = np.sign(v) * np.floor(np.abs(v) + 0.5)  # halves round away from zero
        rec = np.zeros(n, dtype=[("d", "<f2"), ("qs", "i1", 32)])
        rec["d"], rec["qs"] = d, q.astype(np.int8)
    elif ttype in (Q4_0, Q5_0):
        half, top = (8, 15) if ttype == Q4_0 else (16, 31)
        d = (_signed_max(b) / -half).astype(np.float32)
        q = np.minimum(top, np.trunc(b * _inv(d)[:, None] + half + 0.5)).astype(np.uint8)
        if ttype == Q4_0:
            rec = np.zeros(n, dtype=[("d", "<f2"), ("qs", "u1", 16)])
        else:
            rec = np.zeros(n, dtype=[("d", "<f2"), ("qh", "<u4"), ("qs", "u1", 16)])
            rec["qh"] = _high_bits(q)
        rec["d"], rec["qs"] = d, _pack_nibbles(q)
    elif ttype in (Q4_1, Q5_1):
        top = 15 if ttype == Q4_1 else 31
        lo, hi = b.min(axis=1), b.max(axis=1)
        d = ((hi - lo) / top).astype(np.float32)
        q = np.minimum(top, np.trunc((b - lo[:, None]) * _inv(d)[:, None] + 0.5)).astype(np.uint8)
        if ttype == Q4_1:
            rec = np.zeros(n, dtype=[("d", "<f2"), ("m", "<f2"), ("qs", "u1", 16)])
        else:
            rec = np.zeros(n, dtype=[("d", "<f2"), ("m", "<f2"), ("qh", "<u4"), ("qs", "u1", 16)])
            rec["qh"] = _high_bits(q)
        rec["d"], rec["m"], rec["qs"] = d, lo, _pack_nibbles(q)
    else:
        raise ValueError(f"unsupported type {ttype}")
    return rec.tobytes()


def dequantize(buf, ttype, count):
    """float32 array of `count` elements stored in ggml type ttype."""
    if ttype == F32:
        return np.frombuffer(buf, dtype="<f4", count=count).astype(np.float32)
    if ttype == F16:
        return np.frombuffer(buf, dtype="<f2", count=count).astype(np.float32)
    n = count // 32

    def nibbles(qs):
        return np.concatenate([qs & 0x0F, qs >> 4], axis=1).astype(np.int32)

    def fifth(qh):
        return ((qh[:, None].astype(np.uint32) >> np.arange(32, dtype=np.uint32)) & 1).astype(np.int32) << 4

    if ttype == Q8_0:
        r = np.frombuffer(buf, dtype=[("d", "<f2"), ("qs", "i1", 32)], count=n)
        x = r["qs"].astype(np.float32) * r["d"].astype(np.float32)[:, None]
    elif ttype == Q4_0:
        r = np.frombuffer(buf, dtype=[("d", "<f2"), ("qs", "u1", 16)], count=n)
        x = (nibbles(r["qs"]) - 8).astype(np.float32) * r["d"].astype(np.float32)[:, None]
    elif ttype == Q5_0:
        r = np.frombuffer(buf, dtype=[("d", "<f2"), ("qh", "<u4"), ("qs", "u1", 16)], count=n)
        q = nibbles(r["qs"]) | fifth(r["qh"])
        x = (q - 16).astype(np.float32) * r["d"].astype(np.float32)[:, None]
    elif ttype == Q4_1:
        r = np.frombuffer(buf, dtype=[("d", "<f2"), ("m", "<f2"), ("qs", "u1", 16)], count=n)
        x = (nibbles(r["qs"]).astype(np.float32) * r["d"].astype(np.float32)[:, None]
             + r["m"].astype(np.float32)[:, None])
    elif ttype == Q5_1:
        r = np.frombuffer(buf, dtype=[("d", "<f2"), ("m", "<f2"), ("qh", "<u4"), ("qs", "u1", 16)],
                          count=n)
        q = nibbles(r["qs"]) | fifth(r["qh"])
        x = q.astype(np.float32) * r["d"].astype(np.float32)[:, None] + r["m"].astype(np.float32)[:, None]
    else:
        raise ValueError(f"unsupported type {ttype}")
    return x.reshape(-1)


def nbytes(ttype, count):
    per, size = BLOCK[ttype]
    return count // per * size


# ---------------------------------------------------------------------------------------
# Vocabulary

def gpt2_byte_order():
    """The 256 single-byte tokens in GPT-2 order: printable bytes first, then the rest."""
    first = (list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1))
             + list(range(0xAE, 0xFF + 1)))
    rest = [b for b in range(256) if b not in first]
    return [bytes([b]) for b in first + rest]


def synthetic_vocab(n_vocab):
    """50 257 records like a converted file: the 256 byte tokens, made-up merges, and
    record 50 256 as <|endoftext|> (English-only) or empty (multilingual)."""
    toks = gpt2_byte_order()
    toks += [f" w{i}".encode() for i in range(256, 50256)]
    toks.append(b"" if n_vocab >= 51865 else b"<|endoftext|>")
    return toks


def gpt2_vocab(ranks_js):
    """The 50 257 GPT-2 records from gpt-tokenizer's r50k_base ranks (a JS array of strings
    and byte arrays indexed by token id), plus <|endoftext|>. Needs node."""
    import json
    import subprocess
    script = ("const r=require(process.argv[1]).default;"
              "process.stdout.write(JSON.stringify(r.map(t=>typeof t==='string'?"
              "Array.from(Buffer.from(t,'utf8')):t)))")
    arr = json.loads(subprocess.run(["node", "-e", script, ranks_js], check=True,
                                    capture_output=True).stdout)
    if len(arr) != 50256:
        raise ValueError(f"{ranks_js}: expected 50256 ranks, found {len(arr)}")
    return [bytes(t) for t in arr] + [b"<|endoftext|>"]


# ---------------------------------------------------------------------------------------
# Writing

class ModelWriter:
    """Streams a model file: header, filters and vocabulary at open, then one tensor at a
    time so that big shapes never need all their weights in memory."""

    def __init__(self, path, hp, vocab, filters=None):
        self.hp = hp
        self.f = open(path, "wb")
        self.specs = {name: (shape, kind) for name, shape, kind in tensor_specs(hp)}
        self.written = set()
        if filters is None:
            filters = wa.mel_filters(hp.n_mels)
        self.f.write(struct.pack("<I", MAGIC))
        self.f.write(hp.pack())
        self.f.write(struct.pack("<ii", filters.shape[0], filters.shape[1]))
        self.f.write(np.ascontiguousarray(filters, dtype="<f4").tobytes())
        self.f.write(struct.pack("<i", len(vocab)))
        for tok in vocab:
            self.f.write(struct.pack("<I", len(tok)))
            self.f.write(tok)

    def add(self, name, array):
        shape, kind = self.specs[name]
        a = np.asarray(array, dtype=np.float32)
        if a.shape != shape:
            raise ValueError(f"{name}: shape {a.shape}, expected {shape}")
        ttype = storage_type(self.hp, kind)
        ne = shape[::-1]
        nm = name.encode()
        self.f.write(struct.pack("<3i", len(ne), len(nm), ttype))
        self.f.write(struct.pack(f"<{len(ne)}i", *ne))
        self.f.write(nm)
        self.f.write(quantize(a, ttype))
        self.written.add(name)

    def close(self):
        missing = set(self.specs) - self.written
        self.f.close()
        if missing:
            raise ValueError(f"tensors not written: {sorted(missing)[:5]}...")


def write_model(path, hp, vocab, tensors, filters=None):
    """tensors: {name: float array in PyTorch shape}, written in state-dict order."""
    w = ModelWriter(path, hp, vocab, filters)
    for name, _, _ in tensor_specs(hp):
        w.add(name, tensors[name])
    w.close()


# ---------------------------------------------------------------------------------------
# Reading (for the reference forward pass and for checks)

class Model:
    def __init__(self, hp, filters, vocab, tensors, types):
        self.hp, self.filters, self.vocab, self.tensors, self.types = hp, filters, vocab, tensors, types


def read_model(path):
    """Parses a model file; tensors come back dequantised to float32 in PyTorch shape."""
    data = open(path, "rb").read()
    off = 0

    def take(n):
        nonlocal off
        if off + n > len(data):
            raise ValueError(f"{path}: truncated at byte {off}")
        chunk = data[off:off + n]
        off += n
        return chunk

    (magic,) = struct.unpack("<I", take(4))
    if magic != MAGIC:
        raise ValueError(f"{path}: bad magic {magic:#x}")
    hp = HParams(*struct.unpack("<11i", take(44)))
    n_mel, n_fft = struct.unpack("<ii", take(8))
    filters = np.frombuffer(take(4 * n_mel * n_fft), dtype="<f4").reshape(n_mel, n_fft).copy()
    (count,) = struct.unpack("<i", take(4))
    vocab = []
    for _ in range(count):
        (n,) = struct.unpack("<I", take(4))
        vocab.append(take(n))
    tensors, types = {}, {}
    while off < len(data):
        n_dims, name_len, ttype = struct.unpack("<3i", take(12))
        ne = struct.unpack(f"<{n_dims}i", take(4 * n_dims))
        name = take(name_len).decode()
        count = int(np.prod(ne))
        buf = take(nbytes(ttype, count))
        tensors[name] = dequantize(buf, ttype, count).reshape(ne[::-1])
        types[name] = ttype
    return Model(hp, filters, vocab, tensors, types)
