"""Shows the Python 3 module at work on the examples of its documentation,
over a str, bytes, a list and, where NumPy is there, an array.

    PYTHONPATH=build/py3 python3 examples/demo3.py
"""
from tarvek import tarvek

for s in ('1001111011000010', '1010101010101010',
          '1001111011000010000010', '100111101100001000001010'):
    print('%-26s %d %d %d' % (s, tarvek(s), tarvek(s.encode()), tarvek([int(c) for c in s])))
try:
    import numpy
except ImportError:
    pass
else:
    x = numpy.random.default_rng(1).standard_normal(10000)
    print('10000 samples, binarised at the median:', tarvek(x > numpy.median(x)))
