"""make-bundle finds its package and its runtime from its own resolved path:
installed, PATH reaches it through a link from another directory."""

import os
import shutil
import subprocess
import tempfile
import unittest

TOOL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(TOOL_DIR)
PYTHON = "/usr/bin/python3"


def default_bin_dir(argv):
    """The --bin-dir default that the tool's --help shows."""
    out = subprocess.run(argv + ["--help"], capture_output=True, text=True, check=True,
                         env=dict(os.environ, COLUMNS="1000")).stdout
    return out.split("directory of the runtime programs (default: ", 1)[1].split(")", 1)[0]


class EntryPointTest(unittest.TestCase):
    def test_from_the_checkout_the_runtime_is_its_build(self):
        tool = os.path.join(TOOL_DIR, "make-bundle")
        self.assertEqual(default_bin_dir([PYTHON, tool]),
                         os.path.join(os.path.realpath(CHECKOUT), "build", "bin"))

    def test_installed_behind_a_link_the_runtime_is_beside_the_tool(self):
        with tempfile.TemporaryDirectory() as root:
            runtime = os.path.join(root, "lib", "velmorant")
            shutil.copytree(os.path.join(TOOL_DIR, "velmorant_bundle"),
                            os.path.join(runtime, "velmorant_bundle"),
                            ignore=shutil.ignore_patterns("__pycache__"))
            shutil.copy2(os.path.join(TOOL_DIR, "make-bundle"), runtime)
            launcher = os.path.join(runtime, "launcher")
            with open(launcher, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(launcher, 0o755)
            os.makedirs(os.path.join(root, "bin"))
            link = os.path.join(root, "bin", "velmorant")
            os.symlink("../lib/velmorant/make-bundle", link)
            expected = os.path.realpath(runtime)
            self.assertEqual(default_bin_dir([link]), expected)
            # Isolated, Python puts no script directory on the path at all.
            self.assertEqual(default_bin_dir([PYTHON, "-I", link]), expected)
            # The package manager owns the runtime directory: nothing is added to it.
            self.assertFalse(os.path.exists(os.path.join(runtime, "velmorant_bundle",
                                                         "__pycache__")))


if __name__ == "__main__":
    unittest.main()
