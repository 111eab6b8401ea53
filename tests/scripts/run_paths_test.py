#!/usr/bin/env python3
"""The built programs' run paths: no empty entry (which stands for the current folder, from which
a program would then load libraries), and $ORIGIN where one is set.

  run_paths_test.py FILE [FILE ...]
"""
import re
import shutil
import subprocess
import sys
import unittest

FILES = sys.argv[1:]


class RunPaths(unittest.TestCase):
    @unittest.skipIf(shutil.which("readelf") is None, "readelf (Debian package binutils) is missing")
    def test_no_run_path_has_an_empty_entry(self):
        self.assertTrue(FILES)
        for path in FILES:
            with self.subTest(file=path):
                dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                                         check=True, timeout=60).stdout
                for kind, value in re.findall(r"\((RPATH|RUNPATH)\)\s+Library \w+: \[(.*)\]",
                                              dynamic):
                    self.assertNotIn("", value.split(":"), f"{kind} [{value}]")
                    self.assertIn("$ORIGIN", value.split(":"), f"{kind} [{value}]")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
