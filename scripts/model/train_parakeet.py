#!/usr/bin/python3
"""Trains the word-phrase test model of the Parakeet family (tiny_parakeet.py) on the
speech of make_speech_data.py.

  train_parakeet.py --data DIR --out DIR [--steps N] [--stop-at N] [--seed S] [--threads N]
      [--ctc-weight W] [--init CKPT | --resume]

Features are NeMo's log-mels computed from each clip's audio (cached in
DATA/parakeet_features.npz). Checkpoints every --every steps to OUT/step_N.pt with greedy
decoding evaluated on the held-out sets (OUT/eval.jsonl); the best is kept as OUT/best.pt.
"""

import argparse
import json
import os
import sys
import time
from multiprocessing import Pool
from pathlib import Path

# As train_tiny.py: big buffers stay with the allocator, waiting threads sleep.
_ENV = {"GLIBC_TUNABLES": "glibc.malloc.mmap_threshold=2000000000:"
                          "glibc.malloc.trim_threshold=2000000000",
        "OMP_WAIT_POLICY": "PASSIVE"}
if __name__ == "__main__" and os.environ.get("TRAIN_TINY_ENV") != "1":
    os.environ.update(_ENV, TRAIN_TINY_ENV="1")
    os.execv(sys.executable, [sys.executable] + sys.argv)

import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tiny_parakeet as tp  # noqa: E402
from train_tiny import lr_at, word_errors  # noqa: E402

SETS = ("train", "heldout_seen", "heldout_unseen")


def load_sets(data):
    """Per set: a list of feature arrays (frames × mels) and the word rows."""
    cache = data / "parakeet_features.npz"
    if cache.exists():
        c = np.load(cache)
        return {name: (np.split(c[name + "_feats"], c[name + "_offsets"][1:-1]), c[name + "_words"])
                for name in SETS}
    out, saved = {}, {}
    for name in SETS:
        d = np.load(data / f"{name}.npz")
        audio, offs = d["audio"], d["offsets"]  # each lookup of an npz member reads it again
        with Pool(2) as pool:
            feats = pool.map(tp.features, [audio[offs[i]:offs[i + 1]] for i in range(len(offs) - 1)],
                             chunksize=64)
        out[name] = (feats, d["words"])
        lengths = np.array([len(f) for f in feats])
        saved[name + "_feats"] = np.concatenate(feats).astype(np.float16)
        saved[name + "_offsets"] = np.concatenate([[0], np.cumsum(lengths)])
        saved[name + "_words"] = d["words"]
        print(f"{name}: {len(feats)} clips", flush=True)
    np.savez(cache, **saved)
    return load_sets(data)


def batch(feats, words, idx):
    lengths = torch.tensor([len(feats[i]) for i in idx])
    x = torch.zeros(len(idx), int(lengths.max()), feats[idx[0]].shape[1])
    for j, i in enumerate(idx):
        x[j, :len(feats[i])] = torch.from_numpy(feats[i].astype(np.float32))
    rows = [[int(w) + 1 for w in words[i] if w >= 0] for i in idx]  # piece ids: <unk> is 0
    u = max(1, max(len(r) for r in rows))
    targets = torch.zeros(len(idx), u, dtype=torch.long)
    for j, r in enumerate(rows):
        targets[j, :len(r)] = torch.tensor(r, dtype=torch.long)
    return x, lengths, targets, torch.tensor([len(r) for r in rows])


def evaluate(model, feats, words, limit, batch_size=64):
    """Word accuracy, exact-phrase rate and the share of clips without speech left empty."""
    model.eval()
    errors = n_words = exact = n_speech = empty_ok = n_empty = 0
    idx_all = list(range(min(limit, len(feats)))) + [i for i in range(len(feats)) if (words[i] < 0).all()]
    idx_all = sorted(set(idx_all))
    for k in range(0, len(idx_all), batch_size):
        idx = idx_all[k:k + batch_size]
        x, lengths, _, _ = batch(feats, words, idx)
        for i, hyp in zip(idx, tp.greedy_decode(model, x, lengths)):
            ref = [int(w) for w in words[i] if w >= 0]
            got = [w for w, _, _ in hyp]
            if ref:
                e = word_errors(ref, got)
                errors += e
                n_words += len(ref)
                exact += e == 0
                n_speech += 1
            else:
                n_empty += 1
                empty_ok += not got
    model.train()
    return {"word_acc": 1 - errors / max(1, n_words), "exact": exact / max(1, n_speech),
            "nospeech": empty_ok / max(1, n_empty)}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--steps", type=int, default=6000)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--lr", type=float, default=1.5e-3)
    ap.add_argument("--warmup", type=int, default=300)
    ap.add_argument("--stop-at", type=int, help="stop after this step (the schedule stays that of --steps)")
    ap.add_argument("--every", type=int, default=500)
    ap.add_argument("--eval-clips", type=int, default=150)
    ap.add_argument("--seed", type=int, default=1234)
    ap.add_argument("--threads", type=int, default=1,
                    help="one is fastest on a busy machine: every multi-threaded operation waits for all its threads")
    ap.add_argument("--resume", action="store_true")
    ap.add_argument("--init", help="start from this checkpoint's weights (missing ones fresh), new optimiser")
    ap.add_argument("--ctc-weight", type=float, default=0.3,
                    help="weight of the auxiliary CTC loss on the encoder")
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    sets = load_sets(Path(args.data))
    feats, words = sets["train"]
    print(f"train {len(feats)} clips, held out {len(sets['heldout_seen'][0])} + "
          f"{len(sets['heldout_unseen'][0])}", flush=True)

    model = tp.TinyParakeet()
    print(f"{sum(p.numel() for p in model.parameters())} parameters", flush=True)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=0.01)
    step, best = 0, -1.0
    rng = np.random.default_rng(args.seed)
    if args.init:
        missing = model.load_state_dict(torch.load(args.init)["model"], strict=False).missing_keys
        print(f"weights of {args.init}; fresh: {missing}", flush=True)
    if args.resume:
        ckpts = sorted(out.glob("step_*.pt"), key=lambda p: int(p.stem.split("_")[1]))
        if ckpts:
            ck = torch.load(ckpts[-1])
            model.load_state_dict(ck["model"])
            opt.load_state_dict(ck["opt"])
            step, best = ck["step"], ck["best"]
            rng = np.random.default_rng([args.seed, step])
            print(f"resumed at step {step}", flush=True)

    order, pos = rng.permutation(len(feats)), 0
    t0 = time.time()
    loss_avg = None
    while step < min(args.steps, args.stop_at or args.steps):
        if pos + args.batch > len(order):
            order, pos = rng.permutation(len(feats)), 0
        idx = order[pos:pos + args.batch]
        pos += args.batch
        x, lengths, targets, target_lengths = batch(feats, words, idx)
        for g in opt.param_groups:
            g["lr"] = lr_at(step, args.lr, args.warmup, args.steps)
        logits, ctc_lp, frames = model(x, lengths, targets)
        nll = tp.tdt_loss(logits, frames, targets, target_lengths)
        loss = (nll / frames).mean()  # per frame, so long and short clips weigh alike
        if args.ctc_weight:
            ctc = F.ctc_loss(ctc_lp, targets, frames, target_lengths, blank=tp.BLANK, reduction="none",
                             zero_infinity=True)
            loss = loss + args.ctc_weight * (ctc / frames).mean()
        opt.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        step += 1
        loss_avg = loss.item() if loss_avg is None else 0.98 * loss_avg + 0.02 * loss.item()
        if step % 25 == 0:
            print(f"step {step} loss {loss_avg:.4f} lr {opt.param_groups[0]['lr']:.2e} "
                  f"{time.time() - t0:.0f}s", flush=True)
        if step % args.every == 0 or step == args.steps:
            es = evaluate(model, *sets["heldout_seen"], args.eval_clips)
            eu = evaluate(model, *sets["heldout_unseen"], args.eval_clips)
            score = es["word_acc"] + eu["word_acc"]
            rec = {"step": step, "time_s": round(time.time() - t0), "loss": loss_avg, "seen": es, "unseen": eu}
            with open(out / "eval.jsonl", "a") as f:
                f.write(json.dumps(rec) + "\n")
            print("eval", json.dumps(rec), flush=True)
            ck = {"model": model.state_dict(), "opt": opt.state_dict(), "step": step,
                  "best": max(best, score), "eval": rec}
            torch.save(ck, out / f"step_{step}.pt")
            if score > best:
                best = score
                torch.save(ck, out / "best.pt")


if __name__ == "__main__":
    main()
