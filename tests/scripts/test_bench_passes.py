#!/usr/bin/env python3
"""The benchmark binary's passes, run for real on a few cheap benchmarks: the
sides of a ratio row with a goal are timed in alternation and each printed
once (its fastest turn), a row with a side filtered out is left out and its
other side runs in the plain pass, and the table says how its sides were
timed. Skipped when this build has no benchmark binary."""
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
BENCH = os.path.join(BUILD, "bench", "TarvexBench")
ROW = re.compile(r"^(BM_\S+) +(BM_\S+) +([0-9.]+|-) +([<>]= [0-9.]+) +(met|missed|failed)$", re.M)


def run(*args, env=None):
    result = subprocess.run([BENCH, "--benchmark_min_time=0.001"] + list(args), capture_output=True, text=True,
                            timeout=600, env=env)
    return result.returncode, result.stdout, result.stderr


def processes_with_tmpdir_under(folder):
    """The processes whose environment puts TMPDIR in `folder` or below it."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                variables = f.read().split(b"\0")
        except OSError:
            continue
        if any(v == b"TMPDIR=" + folder.encode() or v.startswith(b"TMPDIR=" + folder.encode() + b"/")
               for v in variables):
            found.append(pid)
    return found


def printed(stdout, name):
    """How many result lines the console printed for `name`."""
    return len(re.findall(r"^" + re.escape(name) + r" +[0-9.]+ (ns|us|ms|s) ", stdout, re.M))


@unittest.skipUnless(os.access(BENCH, os.X_OK), "no benchmark binary in " + BUILD)
class BenchPasses(unittest.TestCase):
    def test_goal_row_sides_alternate_and_show_once(self):
        for rounds in ("2", "3"):
            with self.subTest(rounds=rounds):
                status, out, err = run("--benchmark_filter=^BM_(Zlib)?Crc32/(16|64)$", "--tvx_ratio_rounds=" + rounds)
                self.assertEqual(status, 0, out + err)
                for name in ("BM_Crc32/16", "BM_ZlibCrc32/16", "BM_Crc32/64", "BM_ZlibCrc32/64"):
                    self.assertEqual(printed(out, name), 1, out)
                rows = {m.group(1): m.group(5) for m in ROW.finditer(out)}
                self.assertEqual(sorted(rows), ["BM_Crc32/16", "BM_Crc32/64"], out)
                self.assertIn("timed in alternation (A, B, A, B ..., %s turns each" % rounds, out)

    def test_a_row_missing_a_side_is_left_out_and_its_other_side_runs_plainly(self):
        status, out, err = run("--benchmark_filter=^BM_Crc32/16$")
        self.assertEqual(status, 0, out + err)
        self.assertEqual(printed(out, "BM_Crc32/16"), 1, out)
        self.assertEqual(ROW.findall(out), [], out)

    def test_random_order_and_repetitions_apply_to_the_plain_pass_only(self):
        status, out, err = run("--benchmark_filter=^BM_(Zlib)?Crc32/16$|^BM_Crc32/4096$",
                               "--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=2")
        self.assertEqual(status, 0, out + err)
        # The alternated pair: one line each; the plain benchmark: one per repetition.
        self.assertEqual(printed(out, "BM_Crc32/16"), 1, out)
        self.assertEqual(printed(out, "BM_ZlibCrc32/16"), 1, out)
        self.assertEqual(printed(out, "BM_Crc32/4096"), 2, out)

    def test_a_bad_round_count_is_refused(self):
        for value in ("0", "x", "", "101"):
            with self.subTest(value=value):
                status, out, err = run("--tvx_ratio_rounds=" + value)
                self.assertEqual(status, 1)
                self.assertIn("--tvx_ratio_rounds takes a whole number from 1 to 100", err)

    def test_gl_benchmarks_leave_the_drivers_path_as_they_found_it(self):
        # Each of these puts its device on the full path (the terrain's first
        # on the default one); the path left set would put every later device
        # on it, whatever the caller chose.
        gl = ("^BM_TextureTGALlvmpipeReference/0$|^BM_DynamicTextureUpdateThroughPixelBuffer$|"
              "^BM_BloomAndLevelsFrame800x600$|^BM_RendererTerrainFrame640x480/[01]/")
        for preset in (None, "0", "1"):
            with self.subTest(TVQ_GL_FULL_PATH=preset):
                env = {k: v for k, v in os.environ.items() if k != "TVQ_GL_FULL_PATH"}
                # This checks the path, not leaks (the GL unit tests' job):
                # stopping llvmpipe's threads at exit, the leak checker's own
                # tracer crashes now and then ("Tracer caught signal 11").
                if "ASAN_OPTIONS" in env:
                    env["ASAN_OPTIONS"] += ":detect_leaks=0"
                if preset is not None:
                    env["TVQ_GL_FULL_PATH"] = preset
                status, out, err = run("--benchmark_filter=" + gl, env=env)
                self.assertEqual(status, 0, out + err)
                self.assertNotRegex(out, r"left TVQ_GL_FULL_PATH", out)

    def test_a_stop_during_the_turns_ends_every_process_and_leaves_no_file(self):
        # The sides of a scaling row with a goal, so they take turns; the
        # first makes its pack in a folder of its own under $TMPDIR, kept
        # until its process exits.
        with tempfile.TemporaryDirectory() as tmp:
            bench = subprocess.Popen([BENCH, "--benchmark_filter=^BM_PackLoadEntries/(250000|1000000)$",
                                      "--benchmark_min_time=60"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=tmp))
            try:
                deadline = time.monotonic() + 300
                while not any(d.startswith("tvxintake") for _, dirs, _ in os.walk(tmp) for d in dirs):
                    self.assertIsNone(bench.poll(), "ended before the pack was made")
                    self.assertLess(time.monotonic(), deadline, "no pack was made")
                    time.sleep(0.05)
                bench.send_signal(signal.SIGTERM)
                self.assertEqual(bench.wait(timeout=120), -signal.SIGTERM)
            finally:
                if bench.poll() is None:
                    bench.kill()
                    bench.wait()
            self.assertEqual(processes_with_tmpdir_under(tmp), [])
            self.assertEqual(os.listdir(tmp), [])

    def test_listing_runs_nothing(self):
        status, out, err = run("--benchmark_list_tests=true", "--benchmark_filter=^BM_(Zlib)?Crc32/16$")
        self.assertEqual(status, 0, out + err)
        self.assertEqual(out.split(), ["BM_Crc32/16", "BM_ZlibCrc32/16"])


if __name__ == "__main__":
    unittest.main()
