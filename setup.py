"""Builds the tarvek extension module for the Python that runs this file:
src/tarvek.cpp for Python 2.7 (a wide-unicode build), src/tarvek3.cpp for
Python 3.8 and later.  Offline, without fetching a build environment:

    python3 -m pip install --no-build-isolation .
    python2.7 -m pip install --no-build-isolation .
    python3 setup.py build_ext --inplace
"""
import glob
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

if sys.version_info[0] == 2:
    if sys.version_info[:2] != (2, 7):
        sys.exit("tarvek builds for Python 2.7 or 3.8 and later; this is Python %d.%d" % sys.version_info[:2])
    if sys.maxunicode < 0x10FFFF:
        sys.exit("tarvek needs a wide-unicode (UCS4) Python 2.7; %s is a narrow build" % sys.executable)
    source = 'src/tarvek.cpp'
elif sys.version_info[:2] < (3, 8):
    sys.exit("tarvek builds for Python 2.7 or 3.8 and later; this is Python %d.%d" % sys.version_info[:2])
else:
    source = 'src/tarvek3.cpp'


class BuildExt(build_ext):
    """The interpreter's own flags, less those that do not suit this C++
    module: the C-only warning, and debug information, which the CMake
    build leaves out too."""

    def build_extensions(self):
        for tool in (self.compiler.compiler_so, getattr(self.compiler, 'linker_so', [])):
            for flag in ('-Wstrict-prototypes', '-g'):
                while flag in tool:
                    tool.remove(flag)
        build_ext.build_extensions(self)


setup(
    name='tarvek',
    version='0.1',
    description='Lempel-Ziv complexity of a sequence, as a native Python module',
    author='The tarvek developers',
    url='https://example.org/tarvek',
    license='MIT',
    python_requires='>=2.7, !=3.0.*, !=3.1.*, !=3.2.*, !=3.3.*, !=3.4.*, !=3.5.*, !=3.6.*, !=3.7.*',
    cmdclass={'build_ext': BuildExt},
    ext_modules=[
        Extension(
            'tarvek',
            sources=[source],
            depends=glob.glob('src/scan/*.h'),
            include_dirs=['src'],
            extra_compile_args=['-std=c++14', '-O3', '-fvisibility=hidden'],
        ),
    ],
)
