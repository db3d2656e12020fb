"""Many epochs in one call, measured in this one run, taking turns:

- one call, tarvek(x, axis=-1), against a Python loop of single calls
  over the rows of x, 10^5 epochs of 10^3 random binary units (and of
  10^2, where the scan weighs less); and the cost of an epoch beyond its
  scan: the batch of epochs of one unit, which the scan never sees;
- workers=k against one worker, for k = 1, 2, 4, 8, 15, as a speedup
  over k, beside that of a pure compute loop: k Python threads, each
  scanning long epochs of its own (the lock given up), against one;
- a dask.distributed.LocalCluster of as many single-threaded worker
  processes as the cores, against workers=-1 on the same array, with
  the array already held by the workers (persisted), and with it sent.

    PYTHONPATH=build/py3 python3 bench/bench_epochs.py [--quick] [--no-dask]

Times are medians of repeated runs, the two sides of a ratio taken in
turns, so that a shared machine's load falls on both alike.
"""
import argparse
import os
import threading
import time

import numpy as np
from tarvek import tarvek


def timed(function):
    started = time.perf_counter()
    function()
    return time.perf_counter() - started


def in_turns(first, second, repeat):
    """Median times of first and second, run one after the other."""
    a, b = [], []
    for _ in range(repeat):
        a.append(timed(first))
        b.append(timed(second))
    return float(np.median(a)), float(np.median(b))


def threads_on_long_epochs(k, epoch, times=4):
    """k Python threads, each scanning a long epoch `times` times: the
    compute loop that the machine scales, with no batch in between."""
    threads = [threading.Thread(target=lambda: [tarvek(epoch) for _ in range(times)]) for _ in range(k)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def one_call_against_a_loop(rows, length, repeat):
    x = np.random.default_rng(1).integers(0, 2, (rows, length), dtype=np.uint8)
    batch, loop = in_turns(lambda: tarvek(x, axis=-1), lambda: [tarvek(row) for row in x], repeat)
    return batch, loop


def per_epoch_overhead(rows, repeat):
    x = np.zeros((rows, 1), dtype=np.uint8)
    return float(np.median([timed(lambda: tarvek(x, axis=-1)) for _ in range(repeat)])) / rows


def workers_against_one(x, counts, repeat):
    # 10^5 units, about 30 ms: the scan of random binary units grows
    # faster than their length.
    long_epoch = np.random.default_rng(2).integers(0, 2, 10 ** 5, dtype=np.uint8)
    rows = []
    for k in counts:
        one, many = in_turns(lambda: tarvek(x, axis=-1), lambda: tarvek(x, axis=-1, workers=k), repeat)
        loop_one, loop_many = in_turns(lambda: threads_on_long_epochs(1, long_epoch),
                                       lambda: threads_on_long_epochs(k, long_epoch), repeat)
        rows.append((k, one / many / k, k * loop_one / loop_many / k))
    return rows


def dask_against_workers(x, cores, repeat):
    import dask.array as da
    import importlib.util
    here = os.path.dirname(os.path.abspath(__file__))
    found = importlib.util.spec_from_file_location('dask_epochs', os.path.join(here, '..', 'examples', 'dask_epochs.py'))
    example = importlib.util.module_from_spec(found)
    found.loader.exec_module(example)
    cluster, client = example.local_cluster(cores, timeout=120)
    with cluster, client:
        chunks = (-(-x.shape[0] // (4 * cores)), x.shape[1])   # four blocks a worker
        sent = da.from_array(x, chunks=chunks)
        held = sent.persist()
        client.wait_for_workers(cores)
        from dask.distributed import wait
        wait(held)
        expected = tarvek(x, axis=-1)
        assert (example.epoch_counts(held).compute() == expected).all()
        local, on_cluster = in_turns(lambda: tarvek(x, axis=-1, workers=-1),
                                     lambda: example.epoch_counts(held).compute(), repeat)
        _, with_transfer = in_turns(lambda: tarvek(x, axis=-1, workers=-1),
                                    lambda: example.epoch_counts(sent).compute(), max(1, repeat // 2))
    return local, on_cluster, with_transfer


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--quick', action='store_true', help='fewer repeats and epochs')
    parser.add_argument('--no-dask', action='store_true', help='leave out the LocalCluster')
    args = parser.parse_args()
    repeat = 3 if args.quick else 7
    rows = 2 * 10 ** 4 if args.quick else 10 ** 5
    cores = len(os.sched_getaffinity(0))
    print('%d cores for this process; medians of %d runs, taken in turns' % (cores, repeat))

    print('\none call against a loop of single calls, %d epochs:' % rows)
    print('  %-22s %10s %10s %8s  %s' % ('epoch', 'batch s', 'loop s', 'ratio', 'target'))
    for length in (1000, 100):
        batch, loop = one_call_against_a_loop(rows, length, repeat)
        print('  %-22s %10.3f %10.3f %8.2f  %s' % ('%d binary units' % length, batch, loop, batch / loop, '<= 0.8'))
    overhead = per_epoch_overhead(rows, repeat)
    print('  cost of an epoch beyond its scan: %.3f us (target <= 0.2)' % (overhead * 1e6))

    x = np.random.default_rng(3).integers(0, 2, (rows, 1000), dtype=np.uint8)
    counts = [k for k in (1, 2, 4, 8, 15) if k <= cores] or [1]
    print('\nworkers=k against one worker, speedup / k (target >= 0.9 where the compute loop scales):')
    print('  %4s %12s %18s' % ('k', 'batch', 'compute loop'))
    for k, batch, loop in workers_against_one(x, counts, repeat):
        print('  %4d %12.2f %18.2f' % (k, batch, loop))

    if not args.no_dask:
        try:
            local, on_cluster, with_transfer = dask_against_workers(x, cores, repeat)
        except ImportError as missing:
            print('\nno Dask LocalCluster: %s' % missing)
        else:
            print('\nLocalCluster of %d processes against workers=-1 (throughput ratio, target >= 0.7):' % cores)
            print('  array held by the workers: %.3f s against %.3f s: %.2f' % (on_cluster, local, local / on_cluster))
            print('  array sent with the call:  %.3f s against %.3f s: %.2f' % (with_transfer, local,
                                                                                local / with_transfer))


if __name__ == '__main__':
    main()
