"""The index that finishes long counts (src/index/choice.h): the count is
the plain twin's on both sides of the scan's budget, and where the
index's memory cannot be had the scan counts it all, with no error.  Which
path ran is checked in tests/index_test.cpp; here only the counts."""
import random

import pytest

from conftest import child


def fibonacci(n):
    a, b = '0', '01'
    while len(b) < n:
        a, b = b, b + a
    return b[:n]


# Random units of four values switch to the index at this length (the
# scan would take twice its time); a Fibonacci word ends within the
# scan's budget.
CASES = [
    ('random, four values', ''.join(random.Random(3).choice('0123') for _ in range(10000))),
    ('Fibonacci word', fibonacci(30000)),
]


@pytest.mark.parametrize('name,units', CASES, ids=[c[0] for c in CASES])
def test_count_on_either_side_of_the_budget(tarvek, naive, name, units):
    assert tarvek(units) == naive(units)
    assert tarvek(units.encode()) == naive(units)


# In a child: the index counts a long random string, then the address
# space is limited to what the process holds and 1.5 MB more, so that the
# index's 12 bytes a unit (2.4 MB here) cannot be had but the scan's stack
# can; the count must be the same.
NO_MEMORY = '''
import random, resource
from tarvek import tarvek
units = bytes(random.Random(4).getrandbits(1) for _ in range(200000))
unlimited = tarvek(units)
with open('/proc/self/status') as status:
    held = [int(line.split()[1]) * 1024 for line in status if line.startswith('VmSize:')][0]
resource.setrlimit(resource.RLIMIT_AS, (held + 1536 * 1024, resource.RLIM_INFINITY))
try:
    bytearray(3 * 1024 * 1024)
    print('the limit let 3 MB through')
except MemoryError:
    pass
print(unlimited, tarvek(units))
'''


def test_without_memory_for_the_index_the_scan_counts():
    run = child(NO_MEMORY)
    out, err = run.communicate(timeout=120)
    assert run.returncode == 0, err
    lines = out.split()
    assert 'limit' not in out, out
    assert len(lines) == 2 and lines[0] == lines[1], out
