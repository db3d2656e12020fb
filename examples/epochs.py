"""The Lempel-Ziv complexity of every epoch of a recording, on all cores.

A recording of 32 channels is cut into epochs of 5000 samples, each
binarised at its own median; one call counts every row, on every core
this process may run on (workers=-1), and normalize=True gives each count
against that of a random sequence, c * log_k(n) / n.

    PYTHONPATH=build/py3 python3 examples/epochs.py

Threads pay once a batch's work is well above the cost of starting them:
the example measures both here, the time of an epoch and the time to
start and join a worker, and prints the least batch for which workers=-1
is the faster.  A pool of Python threads over single calls is never
needed: one call hands the epochs out to its own threads, with no call
per epoch and no interpreter lock taken between them.
"""
import os
import time

import numpy as np
from tarvek import tarvek

rng = np.random.default_rng(2026)
recording = rng.standard_normal((32, 200 * 5000)).cumsum(axis=1)   # channels x samples
epochs = recording.reshape(32 * 200, 5000)                         # one row per epoch
rows = epochs > np.median(epochs, axis=1, keepdims=True)           # binarised, a bool array


def took(function, repeat=3):
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        function()
        times.append(time.perf_counter() - started)
    return min(times)


cores = len(os.sched_getaffinity(0))
one = took(lambda: tarvek(rows, axis=-1))
every = took(lambda: tarvek(rows, axis=-1, workers=-1))
counts = tarvek(rows, axis=-1, workers=-1)
assert (counts == [tarvek(row) for row in rows[:100]] + list(counts[100:])).all()
normalised = tarvek(rows, axis=-1, workers=-1, normalize=True)   # float64, one a row

n = rows.shape[1]
print('%d epochs of %d samples: %.3f s on one thread, %.3f s on %d (%.1f times faster)'
      % (len(rows), n, one, every, cores, one / every, ))
print('normalised complexity: mean %.3f, range %.3f to %.3f' % (normalised.mean(), normalised.min(), normalised.max()))

# When threads pay: a batch of epochs of no units is all thread start.
per_epoch = one / len(rows)
empty = np.zeros((cores, 0), dtype=bool)
start = max(took(lambda: tarvek(empty, axis=-1, workers=-1), 20) - took(lambda: tarvek(empty, axis=-1), 20), 0.0)
print('an epoch of %d samples takes %.1f us; starting %d workers %.1f us: workers pay from about %d such epochs'
      % (n, per_epoch * 1e6, cores, start * 1e6, max(2, int(2 * start / per_epoch) + 1)))
