#!/usr/bin/python3
"""Writes a model file again with its big matrices in another weight type.

  quantize_model.py --wtype q8_0|q5_0|q4_0|q4_1|q5_1|f16|f32 IN.bin OUT.bin

The weights are read as stored (dequantised to float32) and quantised as the reference
quantiser does; biases, norms, positional embeddings and the convolution kernels keep the
types the format gives them. The header's ftype says the new type.
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ggml_writer as gw  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--wtype", required=True, choices=sorted(gw.TYPE_NAMES))
    ap.add_argument("model")
    ap.add_argument("out")
    args = ap.parse_args()

    m = gw.read_model(args.model)
    hp = m.hp
    hp.ftype = gw.FTYPE[gw.TYPE_NAMES[args.wtype]]
    gw.write_model(args.out, hp, m.vocab, m.tensors, m.filters)


if __name__ == "__main__":
    main()
