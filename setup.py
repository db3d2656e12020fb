"""Builds the tarvek extension module for the Python 2.7 that runs this file.

    python2.7 setup.py build_ext --inplace
    python2.7 -m pip install .
"""
import glob
import sys

from setuptools import Extension, setup

if sys.version_info[:2] != (2, 7):
    sys.exit("tarvek builds for Python 2.7 only; this is Python %d.%d" % sys.version_info[:2])
if sys.maxunicode < 0x10FFFF:
    sys.exit("tarvek needs a wide-unicode (UCS4) Python 2.7; %s is a narrow build" % sys.executable)

setup(
    name='tarvek',
    version='0.1',
    description='Lempel-Ziv complexity of a unicode string, as a native Python 2.7 module',
    author='The tarvek developers',
    url='https://example.org/tarvek',
    license='MIT',
    ext_modules=[
        Extension(
            'tarvek',
            sources=['src/tarvek.cpp'],
            depends=glob.glob('src/scan/*.h'),
            include_dirs=['src'],
            extra_compile_args=['-std=c++11', '-fvisibility=hidden'],
        ),
    ],
)
