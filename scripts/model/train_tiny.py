#!/usr/bin/python3
"""Trains the word-phrase test model on the data of make_speech_data.py.

  train_tiny.py --data DIR --out DIR [--steps N] [--seed S] [--resume]

Checkpoints every --every steps to OUT/step_N.pt, evaluates greedy decoding on the held-out
sets at each checkpoint (OUT/eval.jsonl) and keeps the best one as OUT/best.pt.
"""

import argparse
import json
import math
import os
import sys
import time
from pathlib import Path

# Much of a step's time otherwise goes to returning big buffers to the system and getting
# them back; the allocator must see this before the process starts. Waiting worker threads
# sleep instead of spinning, which matters on a machine shared with other work.
_ENV = {"GLIBC_TUNABLES": "glibc.malloc.mmap_threshold=2000000000:"
                          "glibc.malloc.trim_threshold=2000000000",
        "OMP_WAIT_POLICY": "PASSIVE"}
if __name__ == "__main__" and os.environ.get("TRAIN_TINY_ENV") != "1":
    os.environ.update(_ENV, TRAIN_TINY_ENV="1")
    os.execv(sys.executable, [sys.executable] + sys.argv)

import numpy as np  # noqa: E402
import torch  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tiny_model as tm  # noqa: E402
import tiny_words as tw  # noqa: E402


def load_set(path):
    """Log-mels and word rows of the clips that fit the model's window."""
    d = np.load(path)
    lengths = d["offsets"][1:] - d["offsets"][:-1]
    keep = lengths <= tw.MAX_SECONDS * 16000
    return np.ascontiguousarray(d["mels"][keep, :, :tw.N_FRAMES]), d["words"][keep]


def targets_for(words, rng):
    """Decoder input rows (compact ids) and target distributions for a batch of word rows.

    Speech: sot, no-timestamps, the words, end-of-text. No speech: no-speech wherever an
    engine may read it (after sot and after no-timestamps). Since decoding never picks
    no-speech, a little of the mass after no-timestamps is spread evenly over the words and,
    after one forced word, put on end-of-text: a window of silence then yields one unlikely
    word and stops, with a low average log-probability, which marks it as no speech.
    """
    b = len(words)
    length = tw.MAX_WORDS + 2
    n_class = tm.N_USED + 1
    inp = np.full((b, length), tm.C_EOT, dtype=np.int64)
    tgt = np.zeros((b, length, n_class), dtype=np.float32)
    for i, row in enumerate(words):
        ws = [tm.C_WORDS[w] for w in row if w >= 0]
        inp[i, 0], inp[i, 1] = tm.C_SOT, tm.C_NOT
        if ws:
            inp[i, 2:2 + len(ws)] = ws
            tgt[i, 0, tm.C_NOT] = 1
            for j, c in enumerate(ws + [tm.C_EOT]):
                tgt[i, 1 + j, c] = 1
        else:
            inp[i, 2] = tm.C_WORDS[int(rng.integers(len(tm.C_WORDS)))]
            tgt[i, 0, tm.C_NOSP] = 1
            tgt[i, 1, tm.C_NOSP] = 1 - NOSPEECH_SPREAD
            tgt[i, 1, tm.C_WORDS] = NOSPEECH_SPREAD / len(tm.C_WORDS)
            tgt[i, 2, tm.C_NOSP] = 1 - NOSPEECH_SPREAD
            tgt[i, 2, tm.C_EOT] = NOSPEECH_SPREAD
    return torch.from_numpy(inp), torch.from_numpy(tgt)


NOSPEECH_SPREAD = 0.1


def soft_cross_entropy(logits, tgt):
    mass = tgt.sum(-1)
    return -(tgt * logits.log_softmax(-1)).sum() / mass.sum()


def word_errors(ref, hyp):
    d = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, d[0] = d[0], i
        for j, h in enumerate(hyp, 1):
            prev, d[j] = d[j], min(d[j] + 1, d[j - 1] + 1, prev + (r != h))
    return d[len(hyp)]


def evaluate(model, mels, words, batch=128):
    """Word accuracy, exact-phrase rate and no-speech accuracy of greedy decoding."""
    model.eval()
    errors = n_words = exact = n_speech = nosp_ok = n_nosp = 0
    for i in range(0, len(mels), batch):
        m = torch.from_numpy(mels[i:i + batch].astype(np.float32))
        hyps, nosp = tm.greedy_decode(model, m)
        for row, hyp, p in zip(words[i:i + batch], hyps, nosp.tolist()):
            ref = [int(w) for w in row if w >= 0]
            if ref:
                e = word_errors(ref, hyp)
                errors += e
                n_words += len(ref)
                exact += e == 0
                n_speech += 1
            else:
                n_nosp += 1
                nosp_ok += p > 0.6
    model.train()
    return {"word_acc": 1 - errors / max(1, n_words), "exact": exact / max(1, n_speech),
            "nospeech": nosp_ok / max(1, n_nosp)}


def lr_at(step, peak, warmup, total):
    if step < warmup:
        return peak * (step + 1) / warmup
    frac = min(1.0, (step - warmup) / max(1, total - warmup))
    return peak * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * frac)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--steps", type=int, default=5000)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--warmup", type=int, default=300)
    ap.add_argument("--every", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1234)
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--resume", action="store_true")
    ap.add_argument("--nospeech-share", type=float, default=0.0,
                    help="fraction of each batch drawn from the clips without speech")
    ap.add_argument("--const-lr", type=float, default=0.0,
                    help="a constant learning rate instead of the schedule (fine-tuning)")
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    data = Path(args.data)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    mels, words = load_set(data / "train.npz")
    seen = load_set(data / "heldout_seen.npz")
    unseen = load_set(data / "heldout_unseen.npz")
    print(f"train {len(mels)} clips, held out {len(seen[0])} + {len(unseen[0])}", flush=True)

    model = tm.TinyWhisper()
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=0.01)
    step = 0
    best = -1.0
    rng = np.random.default_rng(args.seed)
    if args.resume:
        ckpts = sorted(out.glob("step_*.pt"), key=lambda p: int(p.stem.split("_")[1]))
        if ckpts:
            ck = torch.load(ckpts[-1])
            model.load_state_dict(ck["model"])
            opt.load_state_dict(ck["opt"])
            step, best = ck["step"], ck["best"]
            rng = np.random.default_rng([args.seed, step])
            print(f"resumed at step {step}", flush=True)

    nospeech = np.nonzero((words < 0).all(axis=1))[0]
    order = rng.permutation(len(mels))
    pos = 0
    t0 = time.time()
    loss_avg = None
    while step < args.steps:
        if pos + args.batch > len(order):
            order, pos = rng.permutation(len(mels)), 0
        idx = order[pos:pos + args.batch]
        pos += args.batch
        if args.nospeech_share:
            n_ns = int(round(args.batch * args.nospeech_share))
            idx = np.concatenate([idx[:args.batch - n_ns], rng.choice(nospeech, n_ns)])
        idx = np.sort(idx)
        m = torch.from_numpy(mels[idx].astype(np.float32))
        inp, tgt = targets_for(words[idx], rng)
        for g in opt.param_groups:
            g["lr"] = args.const_lr or lr_at(step, args.lr, args.warmup, args.steps)
        logits = model(m, inp)
        loss = soft_cross_entropy(logits, tgt)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        step += 1
        loss_avg = loss.item() if loss_avg is None else 0.98 * loss_avg + 0.02 * loss.item()
        if step % 25 == 0:
            el = time.time() - t0
            print(f"step {step} loss {loss_avg:.4f} lr {opt.param_groups[0]['lr']:.2e} "
                  f"{el:.0f}s", flush=True)
        if step % args.every == 0 or step == args.steps:
            es = evaluate(model, *seen)
            eu = evaluate(model, *unseen)
            score = es["word_acc"] + eu["word_acc"]
            rec = {"step": step, "time_s": round(time.time() - t0), "loss": loss_avg,
                   "seen": es, "unseen": eu}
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
