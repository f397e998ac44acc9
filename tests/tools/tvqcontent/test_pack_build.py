#!/usr/bin/env python3
"""The build step that makes the player's packs from demo/ (what `make run`
runs before the player): the build's own commands for each pack, read from
the build's ninja file, run on a copy of demo/ into folders of the test's.
A source with a Lua syntax error fails the step with one line that names the
source first ("tvqcontent: demo/DemoMain.lua:48: unexpected symbol near
'*'"), and leaves the last good pack and work folder as they were; once the
source is mended, the next build replaces both. One row per pack.
"""
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.path.realpath(os.environ.get("TVX_BUILD_DIR", "build/asan"))
SOURCE = os.path.realpath(os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..")))
NINJA = shutil.which("ninja")
# (pack, source of its AI model, the model's name).
PACKS = [("Demo", "DemoMain.lua", "DemoMain"), ("TVQStartup", "TVQStartup.lua", "Startup"),
         ("TVQOptions", "TVQOptions.lua", "Options")]


def build_commands(pack):
    """The build's commands for Resources/<pack>.qvk: a list of argument lists,
    run in turn while each succeeds; "cd" changes the folder of the rest."""
    result = subprocess.run([NINJA, "-C", BUILD, "-t", "commands", "-s", "Resources/%s.qvk" % pack],
                            check=True, capture_output=True, timeout=60)
    line = result.stdout.decode().strip()
    return [shlex.split(part) for part in line.split(" && ")]


def snapshot(*paths):
    """Every file under the paths, by path, with its bytes."""
    files = {}
    for path in paths:
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[path] = f.read()
        for folder, _, names in os.walk(path):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    files[os.path.join(folder, name)] = f.read()
    return files


@unittest.skipUnless(NINJA and os.path.isfile(os.path.join(BUILD, "build.ninja")), "a ninja build of the tools")
class PackBuild(unittest.TestCase):
    def setUp(self):
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-pack-build-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.sources = os.path.join(self.tmp, "checkout")
        shutil.copytree(os.path.join(SOURCE, "demo"), os.path.join(self.sources, "demo"))

    def place(self, path):
        """The test's folder for a path of the build's commands: its own
        Resources/ and content-work/ for the build's, its copy for the
        checkout's; the build's programs stay."""
        for old, new in ((os.path.join(BUILD, "Resources"), os.path.join(self.tmp, "Resources")),
                         (os.path.join(BUILD, "content-work"), os.path.join(self.tmp, "content-work")),
                         (BUILD, BUILD), (SOURCE, self.sources)):
            if path == old or path.startswith(old + "/"):
                return new + path[len(old):]
        return path

    def run_build(self, pack):
        """Runs the build's commands for the pack in the test's folders:
        (status, stderr)."""
        folder = self.tmp
        errors = ""
        for command in build_commands(pack):
            command = [self.place(arg) for arg in command]
            if command[0] == "cd":
                folder = command[1]
                continue
            result = subprocess.run(command, cwd=folder, capture_output=True, timeout=300)
            errors += result.stderr.decode(errors="replace")
            if result.returncode != 0:
                return result.returncode, errors
        return 0, errors

    def outputs(self, pack):
        return (os.path.join(self.tmp, "Resources", pack + ".qvk"), os.path.join(self.tmp, "content-work", pack))

    def test_a_bad_source_keeps_the_last_good_pack(self):
        for pack, source, model in PACKS:
            with self.subTest(pack=pack):
                status, errors = self.run_build(pack)
                self.assertEqual((status, errors), (0, ""))
                good = snapshot(*self.outputs(pack))
                self.assertIn(self.outputs(pack)[0], good)

                # A statement that does not parse, inside the model's first handler.
                path = os.path.join(self.sources, "demo", source)
                with open(path) as f:
                    lines = f.read().split("\n")
                line = lines.index(next(l for l in lines if l.startswith("function %s.on" % model))) + 2
                mended = list(lines)
                lines.insert(line - 1, "    local nBroken = 2 * * 3")
                with open(path, "w") as f:
                    f.write("\n".join(lines))
                status, errors = self.run_build(pack)
                self.assertEqual(status, 1, errors)
                self.assertEqual(errors, "tvqcontent: demo/%s:%d: unexpected symbol near '*'\n" % (source, line))
                self.assertTrue(snapshot(*self.outputs(pack)) == good, "the pack or the work folder changed")
                left = [n for n in os.listdir(os.path.join(self.tmp, "content-work")) if n.startswith(".")]
                self.assertEqual(left, [], "folders left beside the work folders")

                # Mended, with a line more: the new pack and folder replace the old.
                mended.insert(line - 1, "    -- mended")
                with open(path, "w") as f:
                    f.write("\n".join(mended))
                status, errors = self.run_build(pack)
                self.assertEqual((status, errors), (0, ""))
                after = snapshot(*self.outputs(pack))
                self.assertNotEqual(after[self.outputs(pack)[0]], good[self.outputs(pack)[0]])
                self.assertEqual(sorted(after), sorted(good))


if __name__ == "__main__":
    unittest.main()
