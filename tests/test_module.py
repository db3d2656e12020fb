# -*- coding: utf-8 -*-
"""The built module as Python sees it: results, refusals, namespace,
documentation, doctests and reference counts."""
import __builtin__
import doctest
import gc
import os
import random
import subprocess
import sys
import traceback
import unittest

import cases
import tarvek_testing

tarvek_module = tarvek_testing.load_module()
naive = tarvek_testing.load_naive()
tarvek = tarvek_module.tarvek

EXAMPLES = cases.CASES

# The same shapes over wider units: BMP and astral characters are single
# units of a wide build, and are measured like 0 and 1.
WIDTHS = [
    (u'0', u'1'),
    (u'\u00e9', u'\u4e2d'),
    (u'\U0001f600', u'\U0010ffff'),
    (u'\x00', u'\U0001f600'),
]


class ResultTest(unittest.TestCase):

    def test_wide_unicode_build(self):
        self.assertEqual(sys.maxunicode, 0x10FFFF, 'tarvek needs a wide-unicode Python 2.7')

    def test_examples(self):
        for s, expected in EXAMPLES:
            result = tarvek(s)
            self.assertIs(type(result), int, repr(s))
            self.assertEqual(result, expected, repr(s))

    def test_unit_widths_and_positions(self):
        for zero, one in WIDTHS:
            for s, expected in EXAMPLES[:4]:
                renamed = s.replace(u'0', u'\ufffe').replace(u'1', one).replace(u'\ufffe', zero)
                self.assertEqual(tarvek(renamed), expected, repr(renamed))
            # A new unit at the start, middle and end of a run.
            for at in (0, 5, 9):
                s = zero * at + one + zero * (9 - at)
                self.assertEqual(tarvek(s), naive.tarvek(s), repr(s))

    def test_agrees_with_plain_python(self):
        rng = random.Random(2026)
        alphabets = [u'01', u'ab', u'012', u'\x00\U0001f600', u'abcdefgh', u''.join(map(unichr, range(200)))]
        for _ in range(1500):
            alphabet = rng.choice(alphabets)
            s = u''.join(rng.choice(alphabet) for _ in range(rng.randrange(0, 120)))
            self.assertEqual(tarvek(s), naive.tarvek(s), repr(s))

    def test_long_string_agrees_with_plain_python(self):
        rng = random.Random(5)
        s = u''.join(rng.choice(u'01') for _ in range(3000))
        self.assertEqual(tarvek(s), naive.tarvek(s))

    def test_thread_of_the_smallest_stack(self):
        rng = random.Random(6)
        strings = [u''.join(rng.choice(u'01') for _ in range(3000)),
                   u''.join(rng.choice(u'0123') for _ in range(20000)),
                   u''.join(rng.choice(u'0123456789') for _ in range(20000))]
        counts = cases.in_smallest_stack(tarvek, strings)
        self.assertEqual(counts, [tarvek(s) for s in strings])
        self.assertEqual(counts[0], naive.tarvek(strings[0]))


class RefusalTest(unittest.TestCase):

    def raised(self, argument):
        try:
            tarvek(argument)
        except TypeError:
            return sys.exc_info()
        self.fail('%r was accepted' % (argument,))

    def test_refused_types(self):
        class Text(unicode):
            pass
        long_name = 'T' * 250
        cases = [
            ('1001111011000010', 'str'),
            ([1, 0, 0, 1], 'list'),
            (Text(u'1001'), 'Text'),
            (type(long_name, (object,), {})(), 'T' * 200),
            (1001, 'int'),
            (bytearray(b'10'), 'bytearray'),
        ]
        for argument, got in cases:
            _, error, tb = self.raised(argument)
            self.assertEqual(
                str(error),
                "Argument 'binary_sequence' has incorrect type (expected unicode, got %s)" % got)
            entries = traceback.extract_tb(tb)
            self.assertEqual([e for e in entries if e[0] == 'src/tarvek'], [], got)

    def test_none(self):
        _, error, tb = self.raised(None)
        self.assertEqual(str(error), "object of type 'NoneType' has no len()")
        filename, line, name, _ = traceback.extract_tb(tb)[-1]
        self.assertEqual((filename, line), ('src/tarvek', 63))
        self.assertEqual(
            name, 'src.tarvek.tarvek (tarvek.cpp:%d)' % tarvek_testing.failure_line(r'the length of None'))

    def test_host_refuses_arity_and_keywords(self):
        for args, kwargs in [((), {}), ((u'0', u'1'), {}), ((), {'binary_sequence': u'01'}),
                             ((u'01',), {'binary_sequence': u'01'})]:
            try:
                tarvek(*args, **kwargs)
            except TypeError as error:
                self.assertTrue(str(error).startswith('tarvek() takes'), str(error))
                entries = traceback.extract_tb(sys.exc_info()[2])
                self.assertEqual([e for e in entries if e[0] == 'src/tarvek'], [])
            else:
                self.fail('%r %r accepted' % (args, kwargs))

    def test_failure_leaves_next_call_alone(self):
        self.assertRaises(TypeError, tarvek, None)
        self.assertEqual(tarvek(u'1001111011000010'), 6)


class TracebackTest(unittest.TestCase):

    def innermost(self):
        try:
            tarvek(None)
        except TypeError:
            kind, error, tb = sys.exc_info()
        text = ''.join(traceback.format_exception(kind, error, tb))
        while tb.tb_next:
            tb = tb.tb_next
        return text, tb.tb_frame

    def test_entry_as_the_host_shows_it(self):
        text, frame = self.innermost()
        with open(__file__.replace('.pyc', '.py')) as source:
            call_line = [n for n, l in enumerate(source, 1) if l.strip() == 'tarvek(None)'][0]
        expected = (
            '  File "%s", line %d, in innermost\n'
            '    tarvek(None)\n'
            '  File "src/tarvek", line 63, in src.tarvek.tarvek (tarvek.cpp:%d)\n'
            "TypeError: object of type 'NoneType' has no len()\n"
            % (frame.f_back.f_code.co_filename, call_line, tarvek_testing.failure_line(r'the length of None')))
        self.assertTrue(text.endswith(expected), text)
        self.assertIs(frame.f_globals, vars(tarvek_module))

    def test_same_site_reuses_the_code_object(self):
        first = self.innermost()[1]
        second = self.innermost()[1]
        self.assertIsNot(first, second)
        self.assertIs(first.f_code, second.f_code)


class NamespaceTest(unittest.TestCase):

    def test_namespace(self):
        self.assertEqual(
            sorted(vars(tarvek_module)),
            sorted(['__builtins__', '__doc__', '__file__', '__name__', '__package__',
                    '__author__', '__version__', 'tarvek', '__test__']))
        self.assertIs(tarvek_module.__builtins__, __builtin__)
        self.assertEqual(tarvek_module.__name__, 'tarvek')
        self.assertIs(type(tarvek_module.__version__), unicode)
        self.assertEqual(tarvek_module.__version__, u'0.1')
        # Its version is fixed; the one the packages carry must be the same.
        with open(os.path.join(tarvek_testing.SOURCE_DIR, 'VERSION')) as version:
            self.assertEqual(version.read().strip(), tarvek_module.__version__)
        self.assertIs(type(tarvek_module.__author__), unicode)
        self.assertEqual(tarvek_module.__author__, u'The tarvek developers')

    def test_function(self):
        self.assertEqual(tarvek.__name__, 'tarvek')
        self.assertEqual(tarvek.__module__, 'src.tarvek')
        self.assertIs(tarvek.__self__, None)

    def test_doctest_table(self):
        table = tarvek_module.__test__
        self.assertEqual(list(table), [u'tarvek (line 31)'])
        self.assertIs(type(list(table)[0]), unicode)
        value = table[u'tarvek (line 31)']
        self.assertIs(type(value), unicode)
        self.assertEqual(value, tarvek.__doc__.decode('ascii'))

    def test_main_program_name(self):
        # The loader of a main program sets the exported flag before init.
        script = (
            'import ctypes, imp, sys\n'
            'ctypes.c_int.in_dll(ctypes.CDLL(sys.argv[1]), "__pyx_module_is_main_src__tarvek").value = 1\n'
            'm = imp.load_dynamic("tarvek", sys.argv[1])\n'
            'sys.stdout.write(m.__name__)\n')
        out = subprocess.check_output([sys.executable, '-c', script, tarvek_testing.MODULE_PATH])
        self.assertEqual(out, '__main__')


class DocumentationTest(unittest.TestCase):

    def test_module_docstring_layout(self):
        doc = tarvek_module.__doc__
        self.assertTrue(doc.endswith('\n') and not doc.endswith('\n\n'))
        paragraphs = doc[:-1].split('\n\n')
        self.assertEqual(len(paragraphs), 6, paragraphs)
        title, building, usage, example, requirements, licence = paragraphs
        self.assertNotIn('\n', title)
        self.assertTrue(building.startswith('- ') and ':download:`' in building)
        self.assertEqual(usage, "- How to use it? From Python, it's easy:")
        self.assertEqual(example.split('\n'), [
            '>>> from tarvek import tarvek',
            ">>> s = u'1001111011000010'",
            '>>> tarvek(s)  # 1 / 0 / 01 / 1110 / 1100 / 0010',
            '6'])
        self.assertTrue(requirements.startswith('- '))
        self.assertEqual(requirements.count(']('), 2)
        first, second = licence.split('\n')
        self.assertTrue(first.startswith('- '))
        self.assertEqual(second, '  https://example.org/tarvek')
        doc.decode('ascii')

    def test_function_docstring_layout(self):
        doc = tarvek.__doc__
        doc.decode('ascii')
        lines = doc.split('\n')
        self.assertFalse(lines[0].startswith(' '))
        self.assertEqual(lines[-1], '    ')
        for line in lines[1:]:
            self.assertTrue(line == '' or line.startswith('    '), repr(line))

        def kind(line):
            body = line[4:]
            if not body:
                return ''
            if body.startswith('>>> '):
                return '>'
            if body.startswith('- Note: '):
                return 'N'
            if body.startswith('- '):
                return '-'
            return 'o' if body.isdigit() else 'T'
        self.assertEqual([kind(line) for line in lines[1:-1]], [
            '', 'T', 'T', '', '>', '>', 'o', '', 'T', '', '-', '', '', 'T', '',
            '>', 'o', '>', 'o', '>', 'o', '', 'N', 'N', 'N'])
        self.assertEqual([line[4:] for line in lines if kind(line) in '>o' and line.strip()], [
            ">>> s = u'1001111011000010'",
            '>>> tarvek(s)  # 1 / 0 / 01 / 1110 / 1100 / 0010', '6',
            ">>> tarvek(u'1010101010101010')  # 1 / 0 / 10", '3',
            ">>> tarvek(u'1001111011000010000010')  # 1 / 0 / 01 / 1110 / 1100 / 0010 / 000 / 010", '7',
            ">>> tarvek(u'100111101100001000001010')  # 1 / 0 / 01 / 1110 / 1100 / 0010 / 000 / 010 / 10",
            '8'])
        self.assertEqual(lines[9].count(':math:`'), 2)
        self.assertIn(':download:`', lines[-2])

    def test_doctests(self):
        results = doctest.testmod(tarvek_module)
        self.assertEqual((results.failed, results.attempted), (0, 8))

    def test_referenced_files_exist(self):
        module_folder = os.path.join(tarvek_testing.SOURCE_DIR, 'src')
        for doc in (tarvek_module.__doc__, tarvek.__doc__):
            for part in doc.split(':download:`')[1:]:
                path = part.split('`')[0]
                self.assertTrue(os.path.isfile(os.path.join(module_folder, path)), path)


class ReferenceTest(unittest.TestCase):

    def test_calls_leak_nothing(self):
        arguments = [u'1001111011000010', u'', u'xyz', u''.join(unichr(i) for i in range(300))]
        watched = arguments + [tarvek(a) for a in arguments]

        def exercise(times):
            for _ in range(times):
                for argument in arguments:
                    tarvek(argument)
                for refused in (None, b'01'):
                    try:
                        tarvek(refused)
                    except TypeError:
                        pass
            sys.exc_clear()
            gc.collect()

        def counts():
            return [sys.getrefcount(o) for o in watched]

        exercise(10)
        references = counts()
        objects = len(gc.get_objects())
        exercise(2000)
        # A leak of one object a call would show thousands; the count may
        # move by one or two with the test's own bookkeeping.
        self.assertLess(abs(len(gc.get_objects()) - objects), 10)
        self.assertEqual(counts(), references)


if __name__ == '__main__':
    unittest.main()
