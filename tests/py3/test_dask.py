"""examples/dask_epochs.py: the counts of a dask.array's epochs, on Dask's
threads and on a LocalCluster of worker processes, are those of single
calls."""
import os

import numpy as np
import pytest

from conftest import SOURCE_DIR, built_module_path, load

da = pytest.importorskip('dask.array')


@pytest.fixture(scope='module')
def example(tarvek_module):
    return load('dask_epochs', os.path.join(SOURCE_DIR, 'examples', 'dask_epochs.py'))


@pytest.fixture(scope='module')
def epochs():
    rng = np.random.default_rng(5)
    return da.from_array(rng.integers(0, 3, (40, 700), dtype=np.uint8), chunks=(7, 350))


def test_threads(tarvek, example, epochs):
    x = epochs.compute()
    counts = example.epoch_counts(epochs).compute(scheduler='threads')
    assert counts.dtype == np.int64 and counts.tolist() == [tarvek(row) for row in x]
    values = example.epoch_counts(epochs, workers=2, normalize=True).compute(scheduler='threads')
    assert values.tolist() == [tarvek(row, normalize=True) for row in x]


def test_a_cluster_of_worker_processes(tarvek, example, epochs):
    pytest.importorskip('dask.distributed')
    cluster, client = example.local_cluster(2, timeout=120)
    with cluster, client:
        # A worker that fails to import the module would be started again
        # and again: the wait is bounded.
        counts = client.compute(example.epoch_counts(epochs)).result(timeout=120)
        where = client.run(lambda: __import__('tarvek').__file__)
    assert counts.tolist() == [tarvek(row) for row in epochs.compute()]
    assert len(where) == 2 and all(os.path.samefile(p, built_module_path()) for p in where.values())
