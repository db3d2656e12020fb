"""The Lempel-Ziv complexity of every epoch of a recording, on all cores.

A recording of 32 channels is cut into epochs of 5000 samples, each
binarised at its own median; the function gives up the interpreter lock
while it scans, so a pool of threads measures the rows in parallel.

    PYTHONPATH=build/py3 python3 examples/epochs.py
"""
import concurrent.futures
import os
import time

import numpy as np
from tarvek import tarvek

rng = np.random.default_rng(2026)
recording = rng.standard_normal((32, 200 * 5000)).cumsum(axis=1)   # channels x samples
epochs = recording.reshape(32 * 200, 5000)                         # one row per epoch
rows = epochs > np.median(epochs, axis=1, keepdims=True)           # binarised, a bool array

started = time.perf_counter()
with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
    counts = np.fromiter(pool.map(tarvek, rows), dtype=np.int64, count=len(rows))
took = time.perf_counter() - started

# The usual normalisation: the count against that of a random sequence.
n = rows.shape[1]
normalised = counts * np.log2(n) / n
print('%d epochs of %d samples in %.2f s on %d threads' % (len(rows), n, took, os.cpu_count()))
print('normalised complexity: mean %.3f, range %.3f to %.3f' % (normalised.mean(), normalised.min(), normalised.max()))
