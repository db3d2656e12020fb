"""Shows the module at work on the examples of its documentation.

    python2.7 examples/demo.py [path/to/tarvek.so]
"""
import imp
import sys

if len(sys.argv) > 1:
    imp.load_dynamic('tarvek', sys.argv[1])
from tarvek import tarvek

for s in (u'1001111011000010', u'1010101010101010',
          u'1001111011000010000010', u'100111101100001000001010'):
    print '%-26s %d' % (s, tarvek(s))
