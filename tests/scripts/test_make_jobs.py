#!/usr/bin/env python3
"""`make run` and `make test` build with one job count: the Makefile's JOBS
(the processor count unless given) reaches both scripts. The recipes run under
a recording shell instead of the real one, so nothing is built or run."""
import os
import stat
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# $1 is "-c", $2 the command; make's $(shell ...) calls pass through.
RECORDER = """#!/bin/sh
case "$2" in
  *scripts/*) echo "JOBS=${JOBS-unset} $2" >> "$RECORD"; exit 0;;
esac
exec /bin/sh "$@"
"""


class MakeJobs(unittest.TestCase):
    def recipes(self, *args):
        """The script lines `make args` runs, each with the JOBS it sees."""
        with tempfile.TemporaryDirectory() as tmp:
            shell = os.path.join(tmp, "sh")
            with open(shell, "w") as f:
                f.write(RECORDER)
            os.chmod(shell, stat.S_IRWXU)
            record = os.path.join(tmp, "record")
            env = dict(os.environ, RECORD=record)
            for variable in ("JOBS", "MAKEFLAGS", "MFLAGS", "MAKELEVEL"):
                env.pop(variable, None)
            subprocess.run(["make", "-C", SOURCE, "SHELL=" + shell] + list(args), env=env, check=True,
                           capture_output=True, timeout=60)
            with open(record) as f:
                return f.read().splitlines()

    def test_run_and_test_build_with_the_same_job_count(self):
        processors = subprocess.run(["nproc"], check=True, capture_output=True, text=True).stdout.strip()
        for given, wanted in ((None, processors), ("5", "5")):
            with self.subTest(JOBS=given):
                lines = self.recipes("run", "test", *(["JOBS=" + given] if given else []))
                scripts = [line for line in lines if "run.sh" in line or "test.sh" in line]
                self.assertEqual(len(scripts), 2, lines)
                self.assertEqual({line.split()[0] for line in scripts}, {"JOBS=" + wanted}, lines)


if __name__ == "__main__":
    unittest.main()
