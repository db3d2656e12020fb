"""The module also builds the way Python users expect: setup.py build_ext
and an offline pip install give an importable, working tarvek."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tarvek_testing

CHECK = (
    'import doctest, tarvek\n'
    'assert tarvek.tarvek(u"1001111011000010") == 6\n'
    'assert doctest.testmod(tarvek) == (0, 8), doctest.testmod(tarvek)\n'
    'print(tarvek.__file__)\n')


class SetuptoolsBuildTest(unittest.TestCase):

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='tarvek-setup-')
        self.addCleanup(shutil.rmtree, self.work)
        # A copy of the sources alone, so nothing is written into the tree.
        self.source = os.path.join(self.work, 'source')
        os.mkdir(self.source)
        shutil.copy(os.path.join(tarvek_testing.SOURCE_DIR, 'setup.py'), self.source)
        shutil.copytree(os.path.join(tarvek_testing.SOURCE_DIR, 'src'), os.path.join(self.source, 'src'))

    def check_import(self, directory):
        env = dict(os.environ, PYTHONPATH=directory)
        out = subprocess.check_output([sys.executable, '-c', CHECK], cwd=self.work, env=env)
        self.assertTrue(out.strip().startswith(directory), out)

    def test_build_ext_inplace(self):
        subprocess.check_call([sys.executable, 'setup.py', '-q', 'build_ext', '--inplace'], cwd=self.source)
        self.check_import(self.source)

    def test_pip_install(self):
        target = os.path.join(self.work, 'site')
        subprocess.check_call([sys.executable, '-m', 'pip', '-q', 'install', '--no-index', '--no-deps',
                               '--disable-pip-version-check', '--target', target, self.source])
        self.check_import(target)


if __name__ == '__main__':
    unittest.main()
