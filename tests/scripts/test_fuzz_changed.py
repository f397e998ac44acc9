#!/usr/bin/env python3
"""scripts/fuzz-changed.sh run for real on a small repository made here: the
project's Makefile, fuzz/CMakeLists.txt, fuzz/FuzzTarget.h and set-up script
over a tiny engine of a few headers and six libFuzzer targets, built with clang
and libFuzzer as `make fuzz` builds the project's. Its history changes one
file at a time, so each run shows which targets a change picks, in what order,
and that a fault the change brings in is found, named and reproduced."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import fuzz_changed  # noqa: E402

COPIED = ["Makefile", "scripts/setup.sh", "scripts/fuzz-changed.sh", "scripts/fuzz_changed.py",
          "fuzz/CMakeLists.txt", "fuzz/FuzzTarget.h"]

CMAKE = """cmake_minimum_required(VERSION 3.16)
project(FuzzChangedFixture CXX)
option(TVX_FUZZ "libFuzzer targets" OFF)
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
add_link_options(-fsanitize=fuzzer-no-link,address,undefined)
include_directories(${PROJECT_SOURCE_DIR})
add_library(TarvexEngine STATIC Engine/Reader.cpp Engine/ReaderChecks.cpp Engine/Frame.cpp
            Engine/Other.cpp Engine/Limits.cpp)
add_subdirectory(fuzz)
"""

TARGET = """#include "%s"
#include "FuzzTarget.h"
TVX_FUZZ_TARGET(%s) { return %s(data, size) == 1234567 ? 1 : 0; }
"""

# Engine/Limits.cpp before and after the change that brings in a slow input, a
# huge allocation and an integer overflow, each behind its own first byte.
LIMITS = """#include "Limits.h"
#include <chrono>
#include <climits>
char* g_block;
int SlowOn(const uint8_t* d, size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(%s ? 20 : 0);
    while (std::chrono::steady_clock::now() < end) {}
    return 0;
}
int AllocateOn(const uint8_t* d, size_t n) {
    if (%s) { g_block = new char[size_t(512) << 20]; g_block[0] = char(d[0]); delete[] g_block; }
    return 0;
}
int OverflowOn(const uint8_t* d, size_t n) { volatile int top = INT_MAX; return %s ? top + d[0] : 0; }
"""

FILES = {
    "CMakeLists.txt": CMAKE,
    "Engine/Reader.h": "#pragma once\n#include <cstddef>\n#include <cstdint>\n"
                       "int ReadMagic(const uint8_t* d, size_t n);\nbool MagicFits(const uint8_t* d, size_t n);\n",
    "Engine/Reader.cpp": '#include "Reader.h"\nint ReadMagic(const uint8_t* d, size_t n) { return MagicFits(d, n) ? d[0] : -1; }\n',
    # A part of Reader.h kept in a file of its own.
    "Engine/ReaderChecks.cpp": '#include "Reader.h"\nbool MagicFits(const uint8_t* d, size_t n) { return n > 0; }\n',
    "Engine/Frame.h": '#pragma once\n#include "Engine/Reader.h"\nint FrameLength(const uint8_t* d, size_t n);\n',
    "Engine/Frame.cpp": '#include "Frame.h"\nint FrameLength(const uint8_t* d, size_t n) { return int(n); }\n',
    "Engine/Other.h": "#pragma once\n#include <cstddef>\n#include <cstdint>\nint OtherSum(const uint8_t* d, size_t n);\n",
    "Engine/Other.cpp": '#include "Other.h"\n'
                        "int OtherSum(const uint8_t* d, size_t n) { int s = 0; while (n--) s += *d++; return s; }\n",
    "Engine/Limits.h": "#pragma once\n#include <cstddef>\n#include <cstdint>\n"
                       "int SlowOn(const uint8_t* d, size_t n);\nint AllocateOn(const uint8_t* d, size_t n);\n"
                       "int OverflowOn(const uint8_t* d, size_t n);\n",
    "Engine/Limits.cpp": LIMITS % ("false", "false", "false"),
    "fuzz/reader.cpp": TARGET % ("Engine/Reader.h", "reader", "ReadMagic"),
    "fuzz/frame.cpp": TARGET % ("Engine/Frame.h", "frame", "FrameLength"),
    "fuzz/other.cpp": TARGET % ("Engine/Other.h", "other", "OtherSum"),
    "fuzz/slow.cpp": TARGET % ("Engine/Limits.h", "slow", "SlowOn"),
    "fuzz/alloc.cpp": TARGET % ("Engine/Limits.h", "alloc", "AllocateOn"),
    "fuzz/overflow.cpp": TARGET % ("Engine/Limits.h", "overflow", "OverflowOn"),
}
TARGETS = ["alloc", "frame", "other", "overflow", "reader", "slow"]


def run(root, *args, check=True, env=None):
    return subprocess.run(list(args), cwd=root, check=check, capture_output=True, text=True, env=env)


def commit(root, message):
    run(root, "git", "add", "-A")
    run(root, "git", "-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "-m", message)
    return run(root, "git", "rev-parse", "HEAD").stdout.strip()


def write(root, path, text):
    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
    with open(os.path.join(root, path), "w") as f:
        f.write(text)


@unittest.skipUnless(shutil.which("clang++") and shutil.which("ninja"), "needs clang and ninja (scripts/setup.sh)")
class FuzzChanged(unittest.TestCase):
    """One repository and one build for all: the tests run in their numbered
    order, the last one committing the faults."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = cls.root = cls.tmp.name
        for path in COPIED:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE, path), os.path.join(root, path))
        for path, text in FILES.items():
            write(root, path, text)
        for name in TARGETS:
            write(root, "fuzz/corpus/%s/seed" % name, "x")
        write(root, ".gitignore", "build/\n")
        run(root, "git", "init", "-q", "-b", "main")
        cls.first = commit(root, "first")
        # A branch that changes Other.cpp, merged: the last merge on main.
        run(root, "git", "checkout", "-q", "-b", "side")
        write(root, "Engine/Other.cpp", FILES["Engine/Other.cpp"].replace("s += *d++", "s ^= *d++"))
        commit(root, "other")
        run(root, "git", "checkout", "-q", "main")
        run(root, "git", "-c", "user.name=t", "-c", "user.email=t@example.com", "merge", "-q", "--no-ff",
            "-m", "merge side", "side")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def fuzz_changed(self, *base):
        """Runs the script, each target for 2 s, an input for at most 5 (a loaded
        machine may take seconds to print a report); returns (status, output)."""
        env = dict(os.environ, JOBS="2", FUZZ_BUDGET="2", FUZZ_MIN_SECONDS="2", FUZZ_TIMEOUT="5",
                   FUZZ_RSS_MB="256")
        for variable in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL"):
            env.pop(variable, None)
        done = run(self.root, "bash", "scripts/fuzz-changed.sh", *base, check=False, env=env)
        return done.returncode, done.stdout + done.stderr

    def planned(self, out):
        """[(target, reason)] of the plan, in running order."""
        return re.findall(r"^  (\w+) +(own source or corpus|includes it|through includes) ", out, re.M)

    def test_1_a_change_picks_the_targets_that_include_its_header_and_runs_them(self):
        status, out = self.fuzz_changed()
        self.assertEqual(status, 0, out)
        self.assertIn("0 of 6 targets reach them", out)  # nothing since the merge

        status, out = self.fuzz_changed(self.first)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.planned(out), [("other", "includes it")], out)
        row = re.search(r"^  other +(\d+) +(\d+) +(\d+)  ok$", out, re.M)
        self.assertTrue(row, out)
        self.assertGreater(int(row.group(2)), 100, out)  # runs
        # New inputs went to the scratch folder; the committed corpus is as it was.
        self.assertEqual(os.listdir(os.path.join(self.root, "fuzz/corpus/other")), ["seed"])
        self.assertGreater(len(os.listdir(os.path.join(self.root, "build/fuzz/changed/other/new"))), 0)

    def test_2_a_target_whose_corpus_or_source_changed_is_picked(self):
        for path in ("fuzz/corpus/frame/second", "fuzz/frame.cpp"):
            with self.subTest(path=path):
                before = None
                if os.path.exists(os.path.join(self.root, path)):
                    with open(os.path.join(self.root, path)) as f:
                        before = f.read()
                write(self.root, path, (before or "") + "\n")
                try:
                    status, out = self.fuzz_changed()
                finally:
                    if before is None:
                        os.remove(os.path.join(self.root, path))
                    else:
                        write(self.root, path, before)
                self.assertEqual(status, 0, out)
                self.assertEqual(self.planned(out), [("frame", "own source or corpus")], out)

    def test_3_findings_are_named_with_a_reproducer_and_fail_the_run(self):
        write(self.root, "Engine/ReaderChecks.cpp",
              '#include "Reader.h"\n'
              "bool MagicFits(const uint8_t* d, size_t n) { return n > 0 && (d[0] != 'B' || d[n] != 0); }\n")
        write(self.root, "Engine/Limits.cpp", LIMITS % ("n > 0 && d[0] == 'S'", "n > 0 && d[0] == 'A'",
                                                          "n > 0 && d[0] == 'U'"))
        commit(self.root, "faults")
        status, out = self.fuzz_changed()
        self.assertEqual(status, 1, out)
        # The loaders that include a changed header run before the one that only
        # reaches it through another header; the unchanged one not at all.
        self.assertEqual(self.planned(out), [("alloc", "includes it"), ("overflow", "includes it"),
                                             ("reader", "includes it"), ("slow", "includes it"),
                                             ("frame", "through includes")], out)
        self.assertRegex(out, r"(?m)^  frame +\d+ +\d+ +\d+  ok$")
        cases = [
            ("reader", "AddressSanitizer: heap-buffer-overflow"),
            ("slow", "libFuzzer: timeout"),
            ("alloc", "libFuzzer: out-of-memory"),
            ("overflow", "UndefinedBehaviorSanitizer: signed integer overflow"),
        ]
        for target, kind in cases:
            with self.subTest(target=target):
                self.assertIn("FINDING in %s: %s" % (target, kind), out)
                line = re.search(r"^FINDING in %s:.*\n  log: .*\n  reproduce \(from [^)]*\): (.*)$" % target,
                                 out, re.M)
                self.assertTrue(line, out)
                again = run(self.root, "bash", "-c", line.group(1), check=False)
                self.assertNotEqual(again.returncode, 0, again.stderr)
                self.assertIn(kind.split(": ")[1], again.stdout + again.stderr)
        self.assertIn("5 targets, 4 findings", out)


class ShareOfTheBudget(unittest.TestCase):
    def test_each_target_gets_an_equal_share_never_under_the_minimum(self):
        cases = [
            # (targets, jobs, budget, minimum, seconds each)
            (3, 3, 1200, 60, 1200),
            (6, 3, 1200, 60, 600),
            (7, 3, 1200, 60, 400),
            (60, 3, 1200, 60, 60),  # the minimum stretches the budget
            (1, 8, 100, 60, 100),
            (0, 3, 1200, 60, 0),
        ]
        for count, jobs, budget, minimum, seconds in cases:
            with self.subTest(count=count, jobs=jobs, budget=budget):
                self.assertEqual(fuzz_changed.share_seconds(count, jobs, budget, minimum), seconds)


if __name__ == "__main__":
    unittest.main()
