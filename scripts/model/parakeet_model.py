"""The Parakeet model file layout of the transcribe.cpp converter (GGUF, architecture
"parakeet"): hyper-parameter keys, tensor names and shapes, and which storage type each
tensor gets in the published f32, f16 and q8_0 files.

Shapes are given in PyTorch order (outermost first); the file stores them reversed.
"""

from dataclasses import dataclass, field

import gguf_writer as gg


@dataclass
class Shape:
    layers: int
    d_model: int
    heads: int
    d_ff: int
    conv_kernel: int
    n_mels: int
    channels: int  # subsampling
    use_bias: bool
    xscaling: bool
    pred_hidden: int
    pred_layers: int
    joint_hidden: int
    vocab: int  # SentencePiece pieces, without the blank
    head: str = "tdt"  # tdt | rnnt | ctc
    durations: list = field(default_factory=lambda: [0, 1, 2, 3, 4])
    max_symbols: int = 10
    languages: list = field(default_factory=lambda: ["en"])
    name: str = "Parakeet"
    variant: str = "tdt-test"
    size_label: str = "test"

    @property
    def sub_mels(self):
        f = self.n_mels
        for _ in range(3):
            f = (f - 1) // 2 + 1
        return f

    @property
    def joint_outputs(self):
        return self.vocab + 1 + (len(self.durations) if self.head == "tdt" else 0)


V3_LANGUAGES = ["bg", "hr", "cs", "da", "nl", "en", "et", "fi", "fr", "de", "el", "hu", "it",
                "lv", "lt", "mt", "pl", "pt", "ro", "ru", "sk", "sl", "es", "sv", "uk"]

SHAPES = {
    # nvidia/parakeet-tdt_ctc-110m as converted (the auxiliary CTC head dropped).
    "110m": Shape(17, 512, 8, 2048, 9, 80, 256, True, False, 640, 1, 640, 1024,
                  name="Parakeet TDT-CTC 110M", variant="tdt_ctc-110m", size_label="110M"),
    "0.6b-v2": Shape(24, 1024, 8, 4096, 9, 128, 256, False, False, 640, 2, 640, 1024,
                     name="Parakeet TDT 0.6B v2", variant="tdt-0.6b-v2", size_label="0.6B"),
    "0.6b-v3": Shape(24, 1024, 8, 4096, 9, 128, 256, False, False, 640, 2, 640, 8192,
                     languages=V3_LANGUAGES, name="Parakeet TDT 0.6B v3", variant="tdt-0.6b-v3",
                     size_label="0.6B"),
    # Small enough for tests, with every optional part switched on (biases, xscaling, two
    # LSTM layers); --head rnnt|ctc gives the other heads.
    "test": Shape(2, 64, 2, 256, 9, 80, 16, True, True, 32, 2, 32, 63),
}


def tensor_specs(s):
    """(name, PyTorch shape, kind) in the converter's order; kind is the storage bucket of
    transcribe-quantize: norm, conv, convpw or linear."""
    c, d, ff, k = s.channels, s.d_model, s.d_ff, s.conv_kernel
    specs = [
        ("enc.pre_encode.conv.0.weight", (c, 1, 3, 3), "conv"),
        ("enc.pre_encode.conv.0.bias", (c,), "norm"),
        ("enc.pre_encode.conv.2.weight", (c, 1, 3, 3), "conv"),
        ("enc.pre_encode.conv.2.bias", (c,), "norm"),
        ("enc.pre_encode.conv.3.weight", (c, c, 1, 1), "conv"),
        ("enc.pre_encode.conv.3.bias", (c,), "norm"),
        ("enc.pre_encode.conv.5.weight", (c, 1, 3, 3), "conv"),
        ("enc.pre_encode.conv.5.bias", (c,), "norm"),
        ("enc.pre_encode.conv.6.weight", (c, c, 1, 1), "conv"),
        ("enc.pre_encode.conv.6.bias", (c,), "norm"),
        ("enc.pre_encode.out.weight", (d, c * s.sub_mels), "linear"),
        ("enc.pre_encode.out.bias", (d,), "norm"),
    ]
    for i in range(s.layers):
        p = f"enc.blocks.{i}."
        specs += [
            (p + "norm_ff1.weight", (d,), "norm"), (p + "norm_ff1.bias", (d,), "norm"),
            (p + "ff1.linear1.weight", (ff, d), "linear"), (p + "ff1.linear2.weight", (d, ff), "linear"),
            (p + "norm_attn.weight", (d,), "norm"), (p + "norm_attn.bias", (d,), "norm"),
            (p + "attn.linear_q.weight", (d, d), "linear"), (p + "attn.linear_k.weight", (d, d), "linear"),
            (p + "attn.linear_v.weight", (d, d), "linear"), (p + "attn.linear_out.weight", (d, d), "linear"),
            (p + "attn.linear_pos.weight", (d, d), "linear"),
            (p + "attn.pos_bias_u", (s.heads, d // s.heads), "norm"),
            (p + "attn.pos_bias_v", (s.heads, d // s.heads), "norm"),
            (p + "norm_conv.weight", (d,), "norm"), (p + "norm_conv.bias", (d,), "norm"),
            (p + "conv.pointwise1.weight", (2 * d, d, 1), "convpw"),
            (p + "conv.depthwise.weight", (d, 1, k), "conv"),
            (p + "conv.pointwise2.weight", (d, d, 1), "convpw"),
            (p + "conv.bn.weight", (d,), "norm"), (p + "conv.bn.bias", (d,), "norm"),
            (p + "norm_ff2.weight", (d,), "norm"), (p + "norm_ff2.bias", (d,), "norm"),
            (p + "ff2.linear1.weight", (ff, d), "linear"), (p + "ff2.linear2.weight", (d, ff), "linear"),
            (p + "norm_out.weight", (d,), "norm"), (p + "norm_out.bias", (d,), "norm"),
            (p + "conv.bn.running_mean", (d,), "norm"), (p + "conv.bn.running_var", (d,), "norm"),
        ]
        if s.use_bias:
            specs += [
                (p + "ff1.linear1.bias", (ff,), "norm"), (p + "ff1.linear2.bias", (d,), "norm"),
                (p + "attn.linear_q.bias", (d,), "norm"), (p + "attn.linear_k.bias", (d,), "norm"),
                (p + "attn.linear_v.bias", (d,), "norm"), (p + "attn.linear_out.bias", (d,), "norm"),
                (p + "conv.pointwise1.bias", (2 * d,), "norm"), (p + "conv.depthwise.bias", (d,), "norm"),
                (p + "conv.pointwise2.bias", (d,), "norm"),
                (p + "ff2.linear1.bias", (ff,), "norm"), (p + "ff2.linear2.bias", (d,), "norm"),
            ]
    if s.head == "ctc":
        return specs + [("head.ctc.weight", (s.vocab + 1, d, 1), "linear"),
                        ("head.ctc.bias", (s.vocab + 1,), "norm")]
    h, j = s.pred_hidden, s.joint_hidden
    specs.append(("pred.embed.weight", (s.vocab + 1, h), "linear"))
    for i in range(s.pred_layers):
        specs += [(f"pred.lstm.{i}.Wx", (4 * h, h), "linear"), (f"pred.lstm.{i}.Wh", (4 * h, h), "linear"),
                  (f"pred.lstm.{i}.bias", (4 * h,), "norm")]
    specs += [("joint.enc.weight", (j, d), "linear"), ("joint.enc.bias", (j,), "norm"),
              ("joint.pred.weight", (j, h), "linear"), ("joint.pred.bias", (j,), "norm"),
              ("joint.out.weight", (s.joint_outputs, j), "linear"),
              ("joint.out.bias", (s.joint_outputs,), "norm")]
    return specs


FILE_TYPE = {gg.F32: 0, gg.F16: 1, gg.Q8_0: 7}


def storage_type(kind, shape, wtype):
    """What transcribe-quantize's F16 and Q8_0 presets store: norms and biases f32, 2-D and
    depthwise convolution kernels f32, the conformer's pointwise convolutions f16, linear
    weights in the preset's type (f16 where a row does not fill whole q8_0 blocks)."""
    if wtype == gg.F32 or kind in ("norm", "conv"):
        return gg.F32
    if kind == "convpw":
        return gg.F16
    if wtype != gg.F16 and shape[-1] % 32:
        return gg.F16
    return wtype


def synthetic_pieces(n):
    """SentencePiece-like pieces: <unk>, then words ("▁w7") and continuations ("x8")."""
    pieces = ["<unk>"]
    for i in range(1, n):
        pieces.append(f"\u2581w{i}" if i % 3 else f"x{i}")
    return pieces


def write_metadata(w, s, wtype, pieces):
    """The keys the transcribe.cpp converter writes, in its order and with its types."""
    w.add_string("general.name", s.name)
    w.add_string("general.basename", "parakeet-" + ("ctc" if s.head == "ctc" else s.head))
    w.add_string("general.version", "v1")
    w.add_string("general.size_label", s.size_label)
    w.add_string("general.author", "NVIDIA")
    w.add_string("general.organization", "nvidia")
    w.add_string("general.license", "cc-by-4.0")
    w.add_string("general.license.name", "Creative Commons Attribution 4.0")
    w.add_string("general.license.link", "https://creativecommons.org/licenses/by/4.0/")
    w.add_uint32("general.file_type", FILE_TYPE.get(wtype, 1))
    w.add_array("general.languages", s.languages)
    w.add_string("stt.variant", s.variant)
    if len(s.languages) > 1:
        w.add_bool("stt.capability.lang_detect", True)
    w.add_bool("stt.capability.streaming", False)
    w.add_string("stt.parakeet.head_kind", s.head)
    w.add_string("tokenizer.ggml.model", "bpe")
    w.add_array("tokenizer.ggml.tokens", pieces + ["<blank>"])
    w.add_array("tokenizer.ggml.scores", [float(-i) for i in range(len(pieces))] + [0.0])
    w.add_array("tokenizer.ggml.token_type", [2] + [1] * (len(pieces) - 1) + [3])
    w.add_uint32("tokenizer.ggml.unknown_token_id", 0)
    w.add_uint32("tokenizer.ggml.blank_token_id", len(pieces))
    e = "stt.parakeet.encoder."
    for key, value in (("n_layers", s.layers), ("d_model", s.d_model), ("n_heads", s.heads),
                       ("d_ff", s.d_ff), ("conv_kernel", s.conv_kernel), ("subsampling_factor", 8),
                       ("subsampling_channels", s.channels), ("pos_emb_max_len", 5000)):
        w.add_uint32(e + key, value)
    w.add_bool(e + "use_bias", s.use_bias)
    w.add_bool(e + "xscaling", s.xscaling)
    w.add_int32(e + "att_context_left", -1)
    w.add_int32(e + "att_context_right", -1)
    w.add_string(e + "att_context_style", "regular")
    w.add_int32(e + "conv_context_left", (s.conv_kernel - 1) // 2)
    w.add_int32(e + "conv_context_right", (s.conv_kernel - 1) // 2)
    w.add_string(e + "conv_norm_type", "batch_norm")
    if s.head != "ctc":
        w.add_uint32("stt.parakeet.predictor.hidden", s.pred_hidden)
        w.add_uint32("stt.parakeet.predictor.n_layers", s.pred_layers)
        w.add_uint32("stt.parakeet.predictor.vocab", s.vocab + 1)
        w.add_uint32("stt.parakeet.joint.hidden", s.joint_hidden)
        w.add_uint32("stt.parakeet.joint.num_extra_outputs", len(s.durations) if s.head == "tdt" else 0)
        w.add_string("stt.parakeet.joint.activation", "relu")
        if s.head == "tdt":
            w.add_array("stt.parakeet.tdt.durations", s.durations)
            w.add_uint32("stt.parakeet.tdt.max_symbols", s.max_symbols)
    f = "stt.frontend."
    w.add_string(f + "type", "mel")
    w.add_uint32(f + "num_mels", s.n_mels)
    w.add_uint32(f + "sample_rate", 16000)
    w.add_uint32(f + "n_fft", 512)
    w.add_uint32(f + "win_length", 400)
    w.add_uint32(f + "hop_length", 160)
    w.add_string(f + "window", "hann")
    w.add_string(f + "normalize", "per_feature")
    w.add_float32(f + "dither", 1e-5)
    w.add_float32(f + "pre_emphasis", 0.97)
    w.add_float32(f + "f_min", 0.0)
    w.add_float32(f + "f_max", 8000.0)
    w.move_to_end({"tokenizer.ggml.tokens", "tokenizer.ggml.scores", "tokenizer.ggml.token_type"})
