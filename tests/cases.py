# -*- coding: utf-8 -*-
"""What every binding's tests share (Python 2.7 and 3): the table of cases,
each sequence as unicode text and its count, and a thread of the smallest
stack to call in."""
import threading

CASES = [
    (u'1001111011000010', 6),          # 1 / 0 / 01 / 1110 / 1100 / 0010
    (u'1010101010101010', 3),          # 1 / 0 / 10101010101010
    (u'1001111011000010000010', 7),    # ... / 000010
    (u'100111101100001000001010', 8),  # ... / 0000101 / 0
    (u'', 2),
    (u'0', 2),
    (u'01', 3),
    (u'001', 2),
    (u'xyz', 4),
    (u'xxy', 2),
    (u'xyzxyz', 4),
    (u'\x001', 3),
    (u'1\x00', 3),
    (u'\x00\x00', 2),
]


def in_smallest_stack(function, arguments):
    """function of each argument, called in a thread of 32 KiB of stack, the
    least that threading allows: the scan keeps 18 KB of state there."""
    results = []
    old = threading.stack_size(32768)
    try:
        worker = threading.Thread(target=lambda: results.extend(function(a) for a in arguments))
        worker.start()
        worker.join()
    finally:
        threading.stack_size(old)
    return results
