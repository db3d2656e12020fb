"""A string of 2**32 + 1 units is measured on all of its units, not on the
low 32 bits of its length."""
import ctypes
import unittest

import tarvek_testing

tarvek = tarvek_testing.load_module().tarvek


class LongStringTest(unittest.TestCase):

    def test_longer_than_32_bits(self):
        length = 2 ** 32 + 1
        new = ctypes.pythonapi.PyUnicodeUCS4_FromUnicode
        new.restype = ctypes.py_object
        new.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
        as_unicode = ctypes.pythonapi.PyUnicodeUCS4_AsUnicode
        as_unicode.restype = ctypes.c_void_p
        as_unicode.argtypes = [ctypes.py_object]
        # 16 GiB of mostly untouched zero pages; the allocator may hand back
        # memory that held other characters at its ends, so clear them.
        s = new(None, length)
        units = as_unicode(s)
        for i in range(16):
            ctypes.c_uint32.from_address(units + 4 * i).value = 0
        ctypes.c_uint32.from_address(units + 4 * (length - 1)).value = 0
        ctypes.c_uint32.from_address(units).value = ord(u'1')
        self.assertEqual(len(s), length)
        # 1 / 0 / 000...0: a scan of the low 32 bits alone would see u'1'.
        self.assertEqual(tarvek(s), 3)


if __name__ == '__main__':
    unittest.main()
