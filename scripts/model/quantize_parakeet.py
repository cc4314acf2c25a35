#!/usr/bin/python3
"""Writes a Parakeet model file again with its linear weights in another type, as
transcribe-quantize's presets store them (parakeet_model.storage_type); every key/value
is copied as it was, general.file_type set to the new type.

  quantize_parakeet.py --wtype f16|q8_0 IN.gguf OUT.gguf
"""

import argparse
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gguf_writer as gg  # noqa: E402
import parakeet_model as pm  # noqa: E402


def raw_values(f):
    """The file's key/value pairs as (key, type, payload bytes), by parsing it again."""
    f.pos = 24
    (n_values,) = struct.unpack("<Q", f.data[16:24])
    out = []
    for _ in range(n_values):
        key = f._string()
        (vtype,) = struct.unpack("<I", f._take(4))
        start = f.pos
        f._value(vtype)
        out.append((key, vtype, f.data[start:f.pos]))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--wtype", choices=["f16", "q8_0"], required=True)
    ap.add_argument("input")
    ap.add_argument("output")
    args = ap.parse_args()
    wtype = gg.TYPE_NAMES[args.wtype]
    f = gg.GgufFile(args.input)
    kv = f.values
    e = "stt.parakeet.encoder."
    head = kv.get("stt.parakeet.head_kind", "tdt")
    shape = pm.Shape(kv[e + "n_layers"], kv[e + "d_model"], kv[e + "n_heads"], kv[e + "d_ff"],
                     kv[e + "conv_kernel"], kv["stt.frontend.num_mels"], kv[e + "subsampling_channels"],
                     kv.get(e + "use_bias", False), kv.get(e + "xscaling", False),
                     kv.get("stt.parakeet.predictor.hidden", 0), kv.get("stt.parakeet.predictor.n_layers", 0),
                     kv.get("stt.parakeet.joint.hidden", 0), kv["tokenizer.ggml.blank_token_id"], head=head,
                     durations=kv.get("stt.parakeet.tdt.durations", []))
    w = gg.GgufWriter("parakeet")
    w.values = [(k, t, struct.pack("<I", pm.FILE_TYPE[wtype]) if k == "general.file_type" else p)
                for k, t, p in raw_values(f)]
    for name, tshape, kind in pm.tensor_specs(shape):
        w.add_tensor(name, f.array(name).reshape(tshape), pm.storage_type(kind, tshape, wtype))
    w.write(args.output)


if __name__ == "__main__":
    main()
