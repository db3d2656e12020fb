# -*- coding: utf-8 -*-
"""The Lempel-Ziv complexity of a unicode string, in plain Python (2.7 and 3).

The slow twin of the native tarvek module: the same count for every unicode
string, computed step by step.

>>> tarvek(u'1001111011000010')  # 1 / 0 / 01 / 1110 / 1100 / 0010
6
"""

__all__ = ['tarvek']


def tarvek(binary_sequence):
    """Lempel-Ziv complexity of a unicode string, the number of components met
    when it is cut from left to right.

    >>> tarvek(u'1010101010101010')  # 1 / 0 / 10101010101010
    3
    >>> tarvek(u'')
    2
    """
    length = len(binary_sequence)
    if length == 0:
        return 2
    # A component may begin at position `length` when the last character is
    # new; its tries then read the terminating character, as the native scan
    # reads the host string's terminating 0.
    s = binary_sequence + u'\x00'
    u, v, w, v_max, complexity = 0, 1, 1, 1, 1
    while True:
        if s[u + v - 1] == s[w + v - 1]:
            v += 1
            if w + v >= length:
                complexity += 1
                break
        else:
            v_max = max(v_max, v)
            u += 1
            v = 1
            if u == w:
                w += v_max
                complexity += 1
                if w > length:
                    break
                u = 0
                v_max = 1
    return complexity


if __name__ == '__main__':
    import doctest
    doctest.testmod()
