#!/usr/bin/env python3
"""Sound after a replay: where the sought music lands at the sink.

  seek.py RUNDIR

RUNDIR holds what seek.sh recorded: mon.raw and mon.tsv (the null sink's
monitor, analyze.py's recorder), sync.log (the kit's AFTERGLOW_SYNC_LOG, with
an "R ns boundary frame" line where each replay went on in real time) and,
for each R line, ref_BOUNDARY.wav: a headless --start BOUNDARY --wav of the
same run, the music from the sought boundary on.

For each R line it finds the reference's opening in the recording (the first
loud window of samples, matched exactly), which places the reference's
frame 0 at a recorded frame, and says:
  delay     when that frame was played out at the sink, less R's time (ms)
  early     how much of the reference's opening is missing before the match
            (0: the sink begins with the sought sample)
  gaps      the recording set against the reference 10 ms at a time over
            `secs`: the blocks that differ, and where the first does
  sync      delivered - heard (ms) of the syncs after R, each row's sound
            placed through the match: median, min, max
"""
import array
import json
import os
import statistics as st
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from analyze import pa_heard, pa_snapshots  # noqa: E402

RATE = 44100
WINDOW = 2048     # frames matched exactly to place the reference
BLOCK = 441       # 10 ms blocks for the continuity check
LOUD = 200


def frames_of(raw):
    return len(raw) // 4


def wav_bytes(path):
    with wave.open(path, 'rb') as w:
        return w.readframes(w.getnframes())


def first_loud(data):
    a = array.array('h')
    a.frombytes(data[: min(len(data), RATE * 4 * 20)])
    for i in range(0, len(a), 2):
        if abs(a[i]) >= LOUD or abs(a[i + 1]) >= LOUD:
            return i // 2
    return None


def find_frame(mon, needle, start_frame):
    at = start_frame * 4
    while True:
        at = mon.find(needle, at)
        if at < 0 or at % 4 == 0:
            return None if at < 0 else at // 4
        at += 1


def analyze(run, secs):
    mon = open(os.path.join(run, 'mon.raw'), 'rb').read()
    snaps = pa_snapshots(os.path.join(run, 'mon.tsv'), RATE)
    lines = [l.split() for l in open(os.path.join(run, 'sync.log'))]
    results = []
    for k, r in enumerate(lines):
        if r[0] != 'R':
            continue
        r_ns, boundary, r_frame = int(r[1]), int(r[2]), int(r[3])
        ref_path = os.path.join(run, f'ref_{boundary}.wav')
        if not os.path.exists(ref_path):
            continue
        ref = wav_bytes(ref_path)
        res = dict(boundary=boundary, seconds=r_frame / RATE)
        r0 = first_loud(ref)
        if r0 is None:
            res['error'] = 'the reference is silent'
            results.append(res)
            continue
        # the recording from a second before R (the recorder's frames near it)
        near = [p for (t, p) in snaps if t <= r_ns - 1e9]
        from_frame = int(near[-1]) if near else 0
        m = find_frame(mon, ref[r0 * 4:(r0 + WINDOW) * 4], max(from_frame, 0))
        if m is None:
            res['error'] = 'the sought music is not in the recording'
            results.append(res)
            continue
        start = m - r0  # the recorded frame of the reference's frame 0
        # how much of the reference's opening came before the match
        early = 0
        while early < r0 and start + early >= 0 and \
                mon[(start + early) * 4:(start + early + 1) * 4] != ref[early * 4:(early + 1) * 4]:
            early += 1
        heard = pa_heard(start, snaps, RATE)
        res['delay_ms'] = (heard - r_ns) / 1e6 if heard is not None else None
        res['missing_ms'] = early * 1000.0 / RATE
        blocks = min(int(secs * RATE) // BLOCK, (frames_of(mon) - start) // BLOCK,
                     frames_of(ref) // BLOCK)
        bad = [b for b in range(blocks)
               if mon[(start + b * BLOCK) * 4:(start + (b + 1) * BLOCK) * 4]
               != ref[b * BLOCK * 4:(b + 1) * BLOCK * 4]]
        res['blocks'] = blocks
        res['blocks_differing'] = len(bad)
        res['first_differing_ms'] = bad[0] * BLOCK * 1000.0 / RATE if bad else None
        if bad:  # where the reference's next block lies: the gap's length
            b = bad[0]
            n = find_frame(mon, ref[b * BLOCK * 4:(b + 1) * BLOCK * 4], start + b * BLOCK)
            res['gap_ms'] = (n - (start + b * BLOCK)) * 1000.0 / RATE if n is not None else None
        # delivered - heard of the syncs of this real-time stretch
        nxt = next((int(x[1]) for x in lines[k + 1:] if x[0] == 'R'), None)
        offs = []
        for s in lines[k + 1:]:
            if s[0] != 'S':
                continue
            ns, frame = int(s[1]), int(s[5])
            if nxt is not None and ns >= nxt:
                break
            rec = start + frame - r_frame
            if frame < r_frame or rec >= frames_of(mon):
                continue
            h = pa_heard(rec, snaps, RATE)
            if h is not None:
                offs.append((ns - h) / 1e6)
        if offs:
            res['syncs'] = len(offs)
            res['sync_median_ms'] = st.median(offs)
            res['sync_min_ms'] = min(offs)
            res['sync_max_ms'] = max(offs)
        results.append(res)
    return results


def line(res):
    if 'error' in res:
        return f"boundary {res['boundary']}: {res['error']}"
    gap = ''
    if res['blocks_differing']:
        gap = (f", first at {res['first_differing_ms']:.0f} ms"
               + (f" (gap {res['gap_ms']:.1f} ms)" if res.get('gap_ms') is not None else ''))
    sync = ''
    if 'syncs' in res:
        sync = (f"; syncs {res['syncs']}: delivered - heard median {res['sync_median_ms']:+.2f}"
                f" ms [{res['sync_min_ms']:+.2f}, {res['sync_max_ms']:+.2f}]")
    delay = f"{res['delay_ms']:.1f}" if res['delay_ms'] is not None else '-'
    return (f"music at {res['seconds']:.2f} s (boundary {res['boundary']}): heard {delay} ms after"
            f" real time began, {res['missing_ms']:.1f} ms of it missing; "
            f"{res['blocks_differing']} of {res['blocks']} blocks of 10 ms differ{gap}{sync}")


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    secs = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
    out = analyze(sys.argv[1], secs)
    json.dump(out, open(os.path.join(sys.argv[1], 'seek.json'), 'w'), indent=1)
    for res in out:
        print(line(res))
