"""Python-side costs of tarvek: the per-call overhead, against the host's
own one-argument call len(u''), and the module against its plain-Python
twin over lengths of random binary strings.

    python2.7 bench/bench_calls.py [path/to/tarvek.so] [--json FILE]

Times are medians of repeated timeit runs, all in this one process; the
per-call times are the least of runs that take turns.
"""
import imp
import json
import os
import random
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def per_call(statement, setup, number, repeat=15):
    return median(timeit.repeat(statement, setup, number=number, repeat=repeat)) / number


def main(argv):
    args = [a for a in argv[1:] if not a.startswith('--')]
    out = argv[argv.index('--json') + 1] if '--json' in argv else None
    if out in args:
        args.remove(out)
    module_path = args[0] if args else os.path.join(ROOT, 'build', 'tarvek.so')
    imp.load_dynamic('tarvek', module_path)
    naive = imp.load_source('tarvek_naive', os.path.join(ROOT, 'src', 'tarvek_naive.py'))
    sys.modules['tarvek_naive'] = naive

    # Both functions are locals of the timing loop, so each call costs
    # one lookup and the host's one-argument call.  The two take turns, so
    # that a shared machine's slow spells fall on both, and the least time
    # of each counts.
    empty = 'from tarvek import tarvek; size = len; s = u""'
    floor = call = float('inf')
    for _ in range(31):
        floor = min(floor, per_call('size(s)', empty, 200000, repeat=1))
        call = min(call, per_call('tarvek(s)', empty, 200000, repeat=1))
    print 'per call on u"": len %.1f ns, tarvek %.1f ns, ratio %.3f' % (floor * 1e9, call * 1e9, call / floor)

    rows = []
    rng = random.Random(1)
    print '%8s %14s %14s %10s' % ('length', 'tarvek (s)', 'plain (s)', 'speed-up')
    for n in (10, 100, 1000, 10000):
        s = u''.join(rng.choice(u'01') for _ in range(n))
        setup = 'from tarvek import tarvek; from tarvek_naive import tarvek as plain; s = %r' % s
        number = max(1, 20000 // n)
        fast = per_call('tarvek(s)', setup, number * 10, repeat=7)
        plain = per_call('plain(s)', setup, max(1, number // 10), repeat=5 if n < 10000 else 3)
        rows.append({'length': n, 'tarvek': fast, 'plain': plain})
        print '%8d %14.3g %14.3g %10.0f' % (n, fast, plain, plain / fast)
    if out:
        with open(out, 'w') as f:
            json.dump({'call_ns': {'len': floor * 1e9, 'tarvek': call * 1e9}, 'lengths': rows}, f, indent=1)


if __name__ == '__main__':
    main(sys.argv)
