#!/usr/bin/env python3
"""The README's Tools section, followed as written: its one command
(`make tools`) builds every tool the table lists, and each example of the
table, run in the table's order in an empty folder with the build's tools on
the PATH, succeeds with nothing on stderr (the later examples read what the
first ones wrote, as the README says; every other file an example names
ships or is written by an example before it).
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.path.realpath(os.environ.get("TVX_BUILD_DIR", "build/asan"))
SOURCE = os.path.realpath(os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
BIN = os.path.join(BUILD, "bin")
NINJA = shutil.which("ninja")


def tools_section():
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()
    start = text.index("\n## Tools\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def table(section):
    """(tool, example) of each row of the section's table, "\\|" read as "|"."""
    rows = []
    for line in section.splitlines():
        if not line.startswith("| `"):
            continue
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
        tool, example = cells[0].strip("`"), cells[-1]
        assert example.startswith("`") and example.endswith("`"), line
        rows.append((tool, example[1:-1].replace("\\|", "|")))
    return rows


def built_by(target):
    """The programs of bin/ that the build's target makes, through its phony
    steps."""
    seen, programs, queue = set(), set(), [target]
    while queue:
        name = queue.pop()
        if name in seen:
            continue
        seen.add(name)
        query = subprocess.run([NINJA, "-C", BUILD, "-t", "query", name], capture_output=True, timeout=60)
        lines = query.stdout.decode().splitlines()
        if "  input: phony" not in lines:
            continue
        for line in lines[lines.index("  input: phony") + 1:]:
            if not line.startswith("    "):
                break
            path = line.strip()
            if path.startswith("bin/"):
                programs.add(path[4:])
            else:
                queue.append(path)
    return programs


class ReadmeTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.section = tools_section()
        cls.rows = table(cls.section)

    def test_one_command_builds_every_tool_of_the_table(self):
        self.assertIn("\n    make tools\n", self.section)
        self.assertIn('export PATH="$PWD/build/release/bin:$PATH"', self.section)
        # A make of its own, not a part of the `make test` that may run this.
        env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        recipe = subprocess.run(["make", "-n", "tools"], cwd=SOURCE, env=env, capture_output=True, timeout=60)
        self.assertEqual(recipe.returncode, 0, recipe.stderr.decode(errors="replace"))
        commands = recipe.stdout.decode()
        self.assertIn("-B build/release ", commands)
        self.assertIn("cmake --build build/release ", commands)
        target = commands.split("--target ", 1)[1].split()[0]
        if not NINJA or not os.path.isfile(os.path.join(BUILD, "build.ninja")):
            self.skipTest("the target's programs need a ninja build")
        programs = built_by(target)
        self.assertGreater(len(self.rows), 10)
        for tool, _ in self.rows:
            self.assertIn(tool, programs, "make tools does not build " + tool)

    def test_every_example_runs_as_written(self):
        missing = [tool for tool, _ in self.rows if not os.path.exists(os.path.join(BIN, tool))]
        if missing:
            self.skipTest("not built: " + ", ".join(missing))
        folder = os.path.realpath(tempfile.mkdtemp(prefix="tvq-readme-tools-"))
        self.addCleanup(shutil.rmtree, folder, True)
        env = dict(os.environ, PATH=BIN + os.pathsep + os.environ.get("PATH", ""))
        for _, example in self.rows:
            with self.subTest(example=example):
                result = subprocess.run(["bash", "-o", "pipefail", "-c", example], cwd=folder, env=env,
                                        capture_output=True, timeout=300)
                self.assertEqual((result.returncode, result.stderr.decode(errors="replace")), (0, ""))


if __name__ == "__main__":
    unittest.main()
