#!/usr/bin/python3
"""Writes a trained tiny_parakeet checkpoint as a Parakeet model file (the GGUF layout of
the transcribe.cpp converter) and checks it.

  export_parakeet.py --ckpt BEST.pt --model OUT.gguf [--wtype f16|q8_0] [--data DIR]
      [--fixtures tests/fixtures/speech] [--heldout-wavs DIR [--heldout-count N]]

With --data, the PyTorch model's word accuracy on the held-out sets is printed. With
--fixtures, every WAV of the manifest there is decoded by the PyTorch model and by the
independent numpy pass (parakeet_reference.py) over the written file; both are printed
beside the expected words, and a difference between the two is an error. With
--heldout-wavs (and --data), the first N clips of each held-out set go to DIR as WAVs with a
manifest.tsv, for comparing engines on more recordings (parakeet_bench --trained DIR/manifest.tsv).
"""

import argparse
import sys
import wave
from pathlib import Path

import numpy as np
import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gguf_writer as gg  # noqa: E402
import parakeet_model as pm  # noqa: E402
import parakeet_reference as pr  # noqa: E402
import tiny_parakeet as tp  # noqa: E402
import tiny_words as tw  # noqa: E402


def load_checkpoint(path):
    model = tp.TinyParakeet()
    model.load_state_dict(torch.load(path)["model"])
    model.eval()
    return model


def write(model, path, wtype):
    tensors = tp.file_tensors(model)
    specs = pm.tensor_specs(tp.SHAPE)
    missing = {n for n, _, _ in specs} ^ set(tensors)
    if missing:
        raise SystemExit(f"tensor names differ from the layout: {sorted(missing)}")
    w = gg.GgufWriter("parakeet")
    pm.write_metadata(w, tp.SHAPE, wtype, tp.PIECES)
    for name, shape, kind in specs:
        a = tensors[name]
        if tuple(a.shape) != tuple(shape):
            raise SystemExit(f"{name}: shape {a.shape}, the layout says {shape}")
        w.add_tensor(name, a, pm.storage_type(kind, shape, wtype))
    w.write(path)


def read_wav(path):
    with wave.open(str(path), "rb") as f:
        return np.frombuffer(f.readframes(f.getnframes()), dtype="<i2")


def text_of(word_ids):
    return " ".join(tw.WORDS[w] for w in word_ids)


def write_heldout(data, out, count):
    out.mkdir(parents=True, exist_ok=True)
    lines = []
    for name, tag in (("heldout_seen", "seen"), ("heldout_unseen", "unseen")):
        d = np.load(data / f"{name}.npz")
        audio, offs, words = d["audio"], d["offsets"], d["words"]
        for i in range(min(count, len(words))):
            file = f"{tag}-{i:03d}.wav"
            with wave.open(str(out / file), "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(16000)
                w.writeframes(audio[offs[i]:offs[i + 1]].astype("<i2").tobytes())
            lines.append(f"{file}\t{text_of([int(x) for x in words[i] if x >= 0])}")
    (out / "manifest.tsv").write_text("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ckpt", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--wtype", choices=["f16", "q8_0"], default="f16")
    ap.add_argument("--data")
    ap.add_argument("--fixtures")
    ap.add_argument("--heldout-wavs")
    ap.add_argument("--heldout-count", type=int, default=50)
    args = ap.parse_args()
    torch.set_num_threads(1)
    model = load_checkpoint(args.ckpt)
    write(model, args.model, gg.TYPE_NAMES[args.wtype])
    print(f"wrote {args.model}: {Path(args.model).stat().st_size} bytes", flush=True)

    if args.data:
        import train_parakeet
        sets = train_parakeet.load_sets(Path(args.data))
        for name in ("heldout_seen", "heldout_unseen"):
            r = train_parakeet.evaluate(model, *sets[name], limit=10**6)
            print(f"{name}: {r}", flush=True)
        model.eval()  # evaluate() leaves the model training

    if args.heldout_wavs:
        write_heldout(Path(args.data), Path(args.heldout_wavs), args.heldout_count)

    if args.fixtures:
        ref = pr.Reference(args.model)
        fixtures = Path(args.fixtures)
        bad = 0
        for line in (fixtures / "manifest.tsv").read_text().splitlines():
            if line.startswith("#") or not line.strip():
                continue
            name, expected = line.split("\t")[:2]
            pcm = read_wav(fixtures / name)
            feats = tp.features(pcm)
            x = torch.from_numpy(feats)[None]
            ours = text_of([w for w, _, _ in tp.greedy_decode(model, x, torch.tensor([len(feats)]))[0]])
            tokens, _ = ref.decode(ref.encode(pr.features(pcm.astype(np.float64) / 32768.0, ref.kv)))
            theirs = text_of([t - 1 for t, _, _ in tokens])
            mark = "ok" if ours == expected else "WRONG"
            bad += ours != theirs
            print(f"{name}\t{expected!r}\ttorch {ours!r}\tfile {theirs!r}\t{mark}", flush=True)
        if bad:
            raise SystemExit(f"{bad} fixtures decode differently from the written file")


if __name__ == "__main__":
    main()
