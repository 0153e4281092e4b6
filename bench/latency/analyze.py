#!/usr/bin/env python3
"""Sync latency analysis: delivered - heard, per sync, of measured runs.

  analyze.py run RUNDIR      one run: writes RUNDIR/per_sync.tsv and summary.json
  analyze.py table RUNDIR... the table of runs and the closing line
  analyze.py beat RUNDIR NS  the syncs before and after a fault at steady
                             clock NS set against the beat before it

heard  = when the click's first frame is played out by the server's sink. The
         monitor recording places each frame on CLOCK_MONOTONIC: with
         PulseAudio through the recorder stream's timing snapshots (frames
         captured at the monitor, minus the sink's latency at that instant);
         with PipeWire through each capture buffer's graph cycle (a frame a
         client writes in the cycle starting at T appears in the capture of the
         cycle one quantum later, so the sink consumed it one quantum before
         the capture's cycle).
deliv  = CLOCK_MONOTONIC when the kit had called the show's sync routine (the
         kit's sync log, AFTERGLOW_SYNC_LOG).
A run directory holds: sync.log, mon.raw (S16LE stereo), mon.tsv (the
recorder's log), rec.txt (pa or pw), monrate.txt, and label.txt / comparison
(set: not counted in the closing line).
"""
import array
import json
import os
import statistics as st
import sys


def onsets(path, threshold=40, quiet=2000):
    a = array.array('h')
    a.frombytes(open(path, 'rb').read())
    left = a[0::2]
    out, last_loud = [], -10**9
    for i, x in enumerate(left):
        if x >= threshold or x <= -threshold:
            if i - last_loud > quiet:
                out.append(i - 1)  # the click's first frame is 0, the next is not
            last_loud = i
    return out


def pa_snapshots(path, rate):
    """(mono ns, frame played out by the sink at that instant) per snapshot."""
    rows, seen = [], set()
    for line in open(path):
        if line.startswith('mono'):
            continue
        f = line.split('\t')
        mono, real = int(f[0]), int(f[1])
        ts, sink, source, widx, playing = int(f[3]), int(f[4]), int(f[5]), int(f[7]), int(f[9])
        if ts == 0 or ts in seen or playing != 1:
            continue
        seen.add(ts)
        rows.append((ts * 1000 - (real - mono), widx / 4 + (source - sink) * rate / 1e6))
    return rows


def pa_heard(k, snaps, rate):
    # the snapshots within 0.5 s of the frame, each placing it; their median
    est = [t + (k - p) * 1e9 / rate for (t, p) in snaps if abs(k - p) < rate / 2]
    return st.median(est) if est else None


def pw_buffers(path):
    rows = [list(map(int, l.split('\t'))) for l in open(path) if not l.startswith('cb')]
    out = []
    for i, r in enumerate(rows):
        q = (rows[i + 1][1] - r[1]) if i + 1 < len(rows) else (r[1] - rows[i - 1][1])
        out.append((r[1], r[6], r[7], q))
    return out


def pw_heard(k, bufs, rate):
    for now, before, n, q in bufs:
        if before <= k < before + n:
            return now - q + (k - before) * 1e9 / rate
    return None


def delivered(path):
    return [int(l.split()[1]) for l in open(path) if l.startswith('S ')]


def analyze(run):
    rate = int(open(os.path.join(run, 'monrate.txt')).read())
    rec = open(os.path.join(run, 'rec.txt')).read().strip()
    deliv = delivered(os.path.join(run, 'sync.log'))
    ons = onsets(os.path.join(run, 'mon.raw'))
    if rec == 'pw':
        bufs = pw_buffers(os.path.join(run, 'mon.tsv'))
        heard = [h for h in (pw_heard(k, bufs, rate) for k in ons) if h is not None]
    else:
        snaps = pa_snapshots(os.path.join(run, 'mon.tsv'), rate)
        heard = [h for h in (pa_heard(k, snaps, rate) for k in ons) if h is not None]
    # pair the two sequences at the offset with the steadiest difference
    best = None
    for o in range(-4, 5):
        d = [deliv[i] - heard[i + o] for i in range(len(deliv)) if 0 <= i + o < len(heard)]
        if len(d) >= 10:
            sd = st.pstdev(d)
            if best is None or sd < best[0]:
                best = (sd, o)
    if best is None:
        return None, dict(syncs=len(deliv), clicks=len(heard))
    o = best[1]
    err = [(deliv[i] - heard[i + o]) / 1e6 for i in range(len(deliv)) if 0 <= i + o < len(heard)]
    return err, dict(syncs=len(deliv), clicks=len(heard), matched=len(err), offset=o)


def summary(err):
    a = [abs(x) for x in err]
    return dict(n=len(err), median=st.median(err), min=min(err), max=max(err),
                abs_median=st.median(a), abs_max=max(a))


def run_cmd(run):
    err, meta = analyze(run)
    res = dict(meta)
    if err:
        res.update(summary(err))
        with open(os.path.join(run, 'per_sync.tsv'), 'w') as f:
            f.write('i\tdelivered_minus_heard_ms\n')
            for i, e in enumerate(err):
                f.write(f'{i}\t{e:.3f}\n')
    json.dump(res, open(os.path.join(run, 'summary.json'), 'w'), indent=1)
    return res


def table_cmd(runs):
    print(f"{'setting':<60} {'n':>4} {'median':>8} {'min':>8} {'max':>8}   (delivered - heard, ms)")
    worst_med = worst_max = None
    for run in runs:
        p = os.path.join(run, 'summary.json')
        label = open(os.path.join(run, 'label.txt')).read().strip() if os.path.exists(
            os.path.join(run, 'label.txt')) else os.path.basename(run)
        if not os.path.exists(p) or 'median' not in json.load(open(p)):
            why = open(os.path.join(run, 'failed.txt')).read().strip() if os.path.exists(
                os.path.join(run, 'failed.txt')) else 'no result'
            print(f'{label:<60} {why}')
            continue
        d = json.load(open(p))
        print(f"{label:<60} {d['n']:>4} {d['median']:>+8.1f} {d['min']:>+8.1f} {d['max']:>+8.1f}")
        if not os.path.exists(os.path.join(run, 'comparison')):
            worst_med = max(worst_med or 0, d['abs_median'])
            worst_max = max(worst_max or 0, d['abs_max'])
    if worst_med is None:
        print('worst median - ms, worst max - ms (no measured setting)')
    else:
        print(f'worst median {worst_med:.1f} ms, worst max {worst_max:.1f} ms')


def beat_cmd(run, fault_ns):
    """delivered - frame / rate, less its median before the fault: how far
    the syncs after it keep to the beat they kept before."""
    rate = 44100
    rows = [l.split() for l in open(os.path.join(run, 'sync.log')) if l.startswith('S ')]
    pts = [(int(r[1]), int(r[5])) for r in rows]
    before = [t - f * 1e9 / rate for t, f in pts if t < fault_ns]
    if not before:
        sys.exit('no sync before the fault')
    anchor = st.median(before)
    after = [(t, (t - f * 1e9 / rate - anchor) / 1e6) for t, f in pts if t >= fault_ns]
    print(f'syncs before the fault: {len(before)}, spread {(max(before) - min(before)) / 1e6:.1f} ms')
    if not after:
        print('no sync after the fault')
        return
    off = [o for _, o in after]
    print(f'after it: {len(off)} syncs over {(after[-1][0] - fault_ns) / 1e9:.1f} s, offset from '
          f'the beat before: median {st.median(off):+.1f} ms, min {min(off):+.1f}, max {max(off):+.1f}')
    if len(after) >= 3:
        t0 = after[0][0]
        xs = [(t - t0) / 1e9 for t, _ in after]
        mx, my = st.mean(xs), st.mean(off)
        sxx = sum((x - mx) ** 2 for x in xs)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, off)) / sxx if sxx else 0
        print(f'drift after it: {slope:+.2f} ms/s; first {off[0]:+.1f} ms, last {off[-1]:+.1f} ms')


if __name__ == '__main__':
    if len(sys.argv) >= 3 and sys.argv[1] == 'run':
        print(json.dumps(run_cmd(sys.argv[2])))
    elif len(sys.argv) >= 4 and sys.argv[1] == 'beat':
        beat_cmd(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) >= 2 and sys.argv[1] == 'table':
        table_cmd(sys.argv[2:])
    else:
        sys.exit(__doc__)
