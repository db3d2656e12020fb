# -*- coding: utf-8 -*-
"""The Lempel-Ziv complexity of a sequence, in plain Python (2.7 and 3).

The slow twin of the native tarvek modules: the same count for every
sequence that they take (a unicode string, and in Python 3 bytes, lists and
arrays too), computed step by step.  Items are told apart as the modules
tell them apart, as the keys of a dict are: by identity, then by equality.
It takes any sequence of hashable items; the Python 3 module refuses
floating-point items, which it asks to be binarised first.

>>> tarvek(u'1001111011000010')  # 1 / 0 / 01 / 1110 / 1100 / 0010
6
"""

__all__ = ['tarvek']


def tarvek(binary_sequence):
    """Lempel-Ziv complexity of a sequence, the number of components met
    when it is cut from left to right.

    >>> tarvek(u'1010101010101010')  # 1 / 0 / 10101010101010
    3
    >>> tarvek(u'')
    2
    """
    ids = {}
    s = [ids.setdefault(item, len(ids)) for item in binary_sequence]
    length = len(s)
    if length <= 1:
        return 2
    u, v, w, v_max, complexity = 0, 1, 1, 1, 1
    while True:
        if s[u + v - 1] == s[w + v - 1]:
            v += 1
            if w + v >= length:
                return complexity + 1
        else:
            v_max = max(v_max, v)
            u += 1
            v = 1
            if u == w:
                w += v_max
                complexity += 1
                # A component that begins at the end, after a new last
                # symbol, counts one more without a look.
                if w >= length:
                    return complexity + (w == length)
                u = 0
                v_max = 1


if __name__ == '__main__':
    import doctest
    doctest.testmod()
