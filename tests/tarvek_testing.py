"""What the Python tests share: the built module, its plain twin, and the
source's failure-site lines."""
import imp
import os
import re
import sys

SOURCE_DIR = os.environ.get('TARVEK_SOURCE_DIR') or \
    os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir))
MODULE_PATH = os.environ.get('TARVEK_MODULE') or os.path.join(SOURCE_DIR, 'build', 'tarvek.so')
IMPLEMENTATION = os.path.join(SOURCE_DIR, 'src', 'tarvek.cpp')


def load_module():
    """The built module; a missing build is an error, never a skip."""
    if 'tarvek' not in sys.modules:
        imp.load_dynamic('tarvek', MODULE_PATH)
    return sys.modules['tarvek']


def load_naive():
    return imp.load_source('tarvek_naive', os.path.join(SOURCE_DIR, 'src', 'tarvek_naive.py'))


def failure_lines(pattern):
    """The implementation lines of src/tarvek.cpp that match pattern."""
    with open(IMPLEMENTATION) as source:
        return [number for number, line in enumerate(source, 1) if re.search(pattern, line)]


def failure_line(pattern):
    lines = failure_lines(pattern)
    assert len(lines) == 1, (pattern, lines)
    return lines[0]
