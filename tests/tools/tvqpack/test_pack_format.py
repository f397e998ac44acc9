#!/usr/bin/env python3
"""Pack archive format, checked from its description against the C++ reader and
builder through the tvqpack tool.

- packs written here (versions 3 to 5, both kinds, stored and compressed,
  merged entries, a pack at an offset inside a larger file) are listed and
  extracted by tvqpack byte for byte;
- packs that tvqpack builds are parsed and decoded here;
- malformed packs make tvqpack fail with a message and a non-zero status.

Needs TVX_BUILD_DIR (set by ctest); the tool is $TVX_BUILD_DIR/bin/tvqpack.
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HEADER_SIZE = 25
SECOND_KIND_CONSTANT = 0x5A17C3E9
STORED, MERGED = 2, 1


def tool():
    build = os.environ.get("TVX_BUILD_DIR")
    if not build:
        raise unittest.SkipTest("TVX_BUILD_DIR is not set")
    path = os.path.join(build, "bin", "tvqpack")
    if not os.path.exists(path):
        raise unittest.SkipTest("tvqpack was not built")
    return path


def scramble(data, key, phase=0):
    k = struct.pack("<I", key)
    return bytes(b ^ k[(phase + i) % 4] for i, b in enumerate(data))


def write_pack(entries, version=5, second_kind=False, label="py"):
    """entries: list of (name, content, flags, share_index_or_None)."""
    stored_blobs, offsets, records = [], [], []
    running = 0
    for name, content, flags, share in entries:
        if share is not None:
            blob, offset = stored_blobs[share], offsets[share]
        else:
            blob = content if flags & STORED else zlib.compress(content, 9)
            offset = running
            running += len(blob)
        stored_blobs.append(blob)
        offsets.append(offset)
        raw_name = name if isinstance(name, bytes) else name.encode()
        records.append(struct.pack("<I", len(raw_name)) + raw_name +
                       struct.pack("<IIIIH", offset, len(blob), len(content),
                                   zlib.crc32(blob) & 0xFFFFFFFF, flags))
    table = b"".join(records)
    key = (zlib.crc32(table) + (SECOND_KIND_CONSTANT if second_kind else 0)) & 0xFFFFFFFF
    data_start = HEADER_SIZE + len(table)
    out = bytearray(struct.pack("<BI", version, 8) + label.rjust(8)[:8].encode() +
                    struct.pack("<III", key, len(entries), data_start))
    out += scramble(table, key)
    for i, (name, content, flags, share) in enumerate(entries):
        if share is not None:
            continue
        blob = stored_blobs[i]
        if flags & STORED:
            out += scramble(blob[:4096], key) + blob[4096:]
        else:
            phase = (data_start - HEADER_SIZE + offsets[i]) % 4 if version <= 3 else 0
            out += scramble(blob, key, phase)
    return bytes(out)


def read_pack(data, start=0, second_kind=False):
    """Returns [(name, content, size, stored_size, crc, flags)] in file order."""
    version, label_length = struct.unpack_from("<BI", data, start)
    assert label_length == 8
    key, count, data_start = struct.unpack_from("<III", data, start + 13)
    table = scramble(data[start + HEADER_SIZE:start + data_start], key)
    assert (zlib.crc32(table) + (SECOND_KIND_CONSTANT if second_kind else 0)) & 0xFFFFFFFF == key
    base = start + data_start
    entries, pos = [], 0
    for _ in range(count):
        (n,) = struct.unpack_from("<I", table, pos)
        name = table[pos + 4:pos + 4 + n].decode()
        offset, stored, size, crc, flags = struct.unpack_from("<IIIIH", table, pos + 4 + n)
        pos += 22 + n
        blob = data[base + offset:base + offset + stored]
        assert len(blob) == stored
        if flags & STORED:
            plain = scramble(blob[:4096], key) + blob[4096:]
            content = plain
        else:
            phase = (data_start - HEADER_SIZE + offset) % 4 if version <= 3 else 0
            plain = scramble(blob, key, phase)
            content = zlib.decompress(plain)
        assert zlib.crc32(plain) & 0xFFFFFFFF == crc, name
        assert len(content) == size, name
        entries.append((name, content, size, stored, crc, flags))
    assert pos == len(table)
    return version, label_length, entries


def noise(n, seed):
    out = bytearray(n)
    x = seed | 1
    for i in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i] = x & 0xFF
    return bytes(out)


class PackFormat(unittest.TestCase):
    def setUp(self):
        self.tool = tool()
        self.dir = tempfile.TemporaryDirectory()
        self.tmp = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, *args, ok=True):
        result = subprocess.run([self.tool, *args], capture_output=True, text=True)
        if ok:
            self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def path(self, name):
        return os.path.join(self.tmp, name)

    def check_listing_and_extraction(self, pack_path, entries, extra=()):
        listed = self.run_tool("list", *extra, pack_path).stdout.splitlines()
        self.assertEqual(len(listed), len(entries))
        out = self.path("out-" + os.path.basename(pack_path))
        self.run_tool("extract", *extra, pack_path, out)
        by_name = {}
        # The listing is sorted by name (bytewise), whatever the pack's order.
        for line, (name, content, flags, share) in zip(listed, sorted(entries, key=lambda e: e[0].encode())):
            lname, size, stored, crc = line.split("\t")
            self.assertEqual(lname, name)
            self.assertEqual(int(size), len(content))
            self.assertEqual(len(crc), 8)
            by_name[name] = content
        for name, content in by_name.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), content, name)

    def test_python_packs_read_back_in_cpp(self):
        text = b"A pack written from the format's description.\n" * 20
        movie = noise(10000, 3)
        for version in (3, 4, 5):
            for second in (False, True):
                entries = [("empty.txt", b"", 0, None),
                           ("Resources/Scripts/main.lua", text, 0, None),
                           ("Resources/Movies/intro.ogv", movie, STORED, None),
                           ("copy/main.lua", text, MERGED, 1)]
                ext = ".qve" if second else ".qvk"
                pack = self.path("v%d%s" % (version, ext))
                with open(pack, "wb") as f:
                    f.write(write_pack(entries, version=version, second_kind=second))
                self.check_listing_and_extraction(pack, entries)

    def test_pack_inside_a_larger_file(self):
        entries = [("a.txt", b"alpha", 0, None), ("dir/b.bin", noise(5000, 9), 0, None)]
        host = self.path("host.bin")
        with open(host, "wb") as f:
            f.write(noise(100, 1) + write_pack(entries) + noise(50, 2))
        self.check_listing_and_extraction(host, entries, ("--offset", "100"))
        self.assertNotEqual(self.run_tool("list", host, ok=False).returncode, 0)

    def test_cpp_builder_packs_read_here(self):
        src = self.path("src")
        files = {
            "empty": b"",
            "text.txt": b"hello\n" * 100,
            "deep/er/nested.bin": noise(200000, 5),
            "same/one.dat": noise(3000, 7),
            "same/two.dat": noise(3000, 7),
            "movie.ogv": noise(9000, 8),
        }
        for name, content in files.items():
            full = os.path.join(src, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(content)
        pack = self.path("built.qvk")
        self.run_tool("build", "--stored", "ogv", "--label", "demo", pack, src)
        with open(pack, "rb") as f:
            data = f.read()
        version, _, entries = read_pack(data)
        self.assertEqual(version, 5)
        self.assertEqual(data[5:13], b"    demo")
        self.assertEqual({e[0]: e[1] for e in entries}, files)
        # Table order: ascending CRC-32 of the names.
        crcs = [zlib.crc32(e[0].encode()) for e in entries]
        self.assertEqual(crcs, sorted(crcs))
        flags = {e[0]: e[5] for e in entries}
        self.assertTrue(flags["movie.ogv"] & STORED)
        self.assertEqual(sum(1 for n in ("same/one.dat", "same/two.dat") if flags[n] & MERGED), 1)
        # The data holds one copy of each distinct stored blob and nothing else.
        _, _, data_start = struct.unpack_from("<III", data, 13)
        unique = sum(e[3] for e in entries if not e[5] & MERGED)
        self.assertEqual(len(data), data_start + unique)

        second = self.path("built.qve")
        self.run_tool("build", second, src)
        with open(second, "rb") as f:
            _, _, entries2 = read_pack(f.read(), second_kind=True)
        self.assertEqual(len(entries2), len(files))

    def test_malformed_packs_fail_with_a_message(self):
        good = write_pack([("a.txt", b"alpha" * 50, 0, None), ("b.txt", b"beta", 0, None)])
        key, count, data_start = struct.unpack_from("<III", good, 13)
        cases = {
            "short": good[:20],
            "data start inside the header": good[:21] + struct.pack("<I", 10) + good[25:],
            "count too large": good[:17] + struct.pack("<I", 0x10000000) + good[21:],
            "table checksum": good[:25] + bytes([good[25] ^ 1]) + good[26:],
            "cut data": good[:-3],
        }
        for what, data in cases.items():
            pack = self.path("bad.qvk")
            with open(pack, "wb") as f:
                f.write(data)
            for command in (["list", pack], ["extract", pack, self.path("bad-out")]):
                result = self.run_tool(*command, ok=False)
                self.assertNotEqual(result.returncode, 0, what)
                self.assertIn("tvqpack:", result.stderr, what)
        self.assertNotEqual(self.run_tool("list", self.path("missing.qvk"), ok=False).returncode, 0)
        self.assertEqual(self.run_tool("frobnicate", ok=False).returncode, 2)

    def test_unsafe_names_are_not_extracted(self):
        for name in ("../escape.txt", "/abs.txt", "a\\b.txt"):
            pack = self.path("unsafe.qvk")
            with open(pack, "wb") as f:
                f.write(write_pack([("fine.txt", b"fine", 0, None), (name, b"bad", 0, None)]))
            out = self.path("unsafe-out")
            result = self.run_tool("extract", pack, out, ok=False)
            self.assertNotEqual(result.returncode, 0, name)
            self.assertFalse(os.path.exists(os.path.join(out, "fine.txt")), "nothing is written")
            self.assertFalse(os.path.exists(self.path("escape.txt")))

    def test_an_unsafe_name_is_shown_escaped(self):
        # The refusal names the entry as the listing does: a terminal acts on
        # none of its characters.
        cases = [("../red\x1b[31m.txt", "../red\\x1b[31m.txt"), ("/next\u0085.txt", "/next\\u0085.txt"),
                 ("a\\b\u202etxt.exe", "a\\\\b\\u202etxt.exe")]
        for name, shown in cases:
            with self.subTest(name=shown):
                pack = self.path("unsafe.qvk")
                with open(pack, "wb") as f:
                    f.write(write_pack([(name, b"bad", 0, None)]))
                result = self.run_tool("extract", pack, self.path("unsafe-out"), ok=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 "tvqpack: the pack holds an unsafe name '%s'; nothing extracted\n" % shown)

    def test_extraction_never_writes_through_a_link(self):
        outside = self.path("outside")
        os.mkdir(outside)
        with open(os.path.join(outside, "target.txt"), "wb") as f:
            f.write(b"keep")
        cases = [
            # (what, entry name, link made in the output folder, link target)
            ("linked folder", "sub/x.txt", "sub", outside),
            ("linked deeper folder", "real/sub/x.txt", "real/sub", outside),
            ("linked file", "target.txt", "target.txt", os.path.join(outside, "target.txt")),
            ("dangling file link", "new.txt", "new.txt", os.path.join(outside, "new.txt")),
        ]
        for what, name, link, target in cases:
            out = self.path("linked-out-" + what.replace(" ", "-"))
            os.makedirs(os.path.dirname(os.path.join(out, link)), exist_ok=True)
            os.symlink(target, os.path.join(out, link))
            pack = self.path("linked.qvk")
            with open(pack, "wb") as f:
                f.write(write_pack([(name, b"payload", 0, None)]))
            result = self.run_tool("extract", pack, out, ok=False)
            self.assertEqual(result.returncode, 1, what)
            self.assertIn("symbolic link", result.stderr, what)
            self.assertEqual(sorted(os.listdir(outside)), ["target.txt"], what)
            with open(os.path.join(outside, "target.txt"), "rb") as f:
                self.assertEqual(f.read(), b"keep", what)
            self.assertTrue(os.path.islink(os.path.join(out, link)), what)

    def test_name_too_deep_for_a_path_is_refused_at_once(self):
        pack = self.path("deep.qvk")
        with open(pack, "wb") as f:
            f.write(write_pack([("a/" * 200000 + "x.txt", b"x", 0, None)]))
        out = self.path("deep-out")
        result = self.run_tool("extract", pack, out, ok=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr[:300])
        self.assertFalse(os.path.exists(os.path.join(out, "a")))

    def test_listing_escapes_control_characters(self):
        # (name, as listed): C0 controls and "\\" as before; C1 controls and the
        # bidirectional overrides and isolates, which reorder a terminal's line,
        # as code points; other characters as they are.
        cases = [("plain.txt", "plain.txt"), ("red\x1b[31m.txt", "red\\x1b[31m.txt"),
                 ("two\nlines.txt", "two\\x0alines.txt"), ("tab\there.txt", "tab\\x09here.txt"),
                 ("back\\slash.txt", "back\\\\slash.txt"), ("next\u0085line.txt", "next\\u0085line.txt"),
                 ("csi\u009b31m.txt", "csi\\u009b31m.txt"), ("txt.\u202eexe", "txt.\\u202eexe"),
                 ("iso\u2066late\u2069.txt", "iso\\u2066late\\u2069.txt"), ("caf\u00e9.txt", "caf\u00e9.txt")]
        pack = self.path("names.qvk")
        with open(pack, "wb") as f:
            f.write(write_pack([(n, b"x", 0, None) for n, _ in cases]))
        listed = self.run_tool("list", pack).stdout.splitlines()
        by_name = dict(cases)
        self.assertEqual([line.split("\t")[0] for line in listed], [by_name[n] for n in sorted(by_name)])
        for line in listed:
            self.assertEqual(len(line.split("\t")), 4)
            self.assertFalse(any(ord(c) < 0x20 or 0x80 <= ord(c) <= 0x9F for c in line.replace("\t", "")), line)

    def test_bytes_that_are_not_utf8_are_shown_escaped(self):
        # A lone continuation byte (0x9b, which some terminals take as a
        # control) and an overlong form of it are shown byte by byte, in the
        # listing and in the damaged entry's line of extract.
        cases = [(b"lone\x9b31m.txt", "lone\\x9b31m.txt"), (b"over\xc0\x9b31m.txt", "over\\xc0\\x9b31m.txt")]
        pack = self.path("bytes.qvk")
        with open(pack, "wb") as f:
            f.write(write_pack([(n, b"x", 0, None) for n, _ in cases]))
        listed = self.run_tool("list", pack).stdout.splitlines()
        self.assertEqual([line.split("\t")[0] for line in listed], [shown for _, shown in sorted(cases)])
        for name, shown in cases:
            with self.subTest(name=shown):
                damaged = bytearray(write_pack([(name, b"content" * 50, 0, None)]))
                damaged[-3] ^= 0xFF
                with open(pack, "wb") as f:
                    f.write(damaged)
                result = self.run_tool("extract", pack, self.path("bytes-out"), ok=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn("tvqpack: entry '%s' is damaged" % shown, result.stderr)

    def test_build_lines_show_source_names_escaped(self):
        # Files whose names hold controls cannot be packed; the line that says
        # so (with the engine's reason) shows each name escaped, on one line.
        for name, shown in [("esc\x1b[31m.txt", "esc\\x1b[31m.txt"), ("tab\there.txt", "tab\\x09here.txt"),
                            ("two\nlines.txt", "two\\x0alines.txt"), ("del\x7f.txt", "del\\x7f.txt")]:
            with self.subTest(name=shown):
                src = self.path("src-" + str(len(shown)) + "-" + shown[:3])
                os.makedirs(src, exist_ok=True)
                with open(os.path.join(src, name), "wb") as f:
                    f.write(b"x")
                result = self.run_tool("build", self.path("out.qvk"), src, ok=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn("tvqpack: cannot add '%s/%s'" % (src, shown), result.stderr)
                self.assertIn("Cannot add '%s/%s' to a package" % (src, shown), result.stderr)
                self.assertFalse(any(ord(c) < 0x20 or ord(c) == 0x7F for c in result.stderr.rstrip("\n")))

    def test_extraction_past_its_size_limit_writes_nothing(self):
        # Eight entries share one stream of 136 MiB of zeros: a pack of a few
        # hundred KiB that would write more than 1 GiB.
        size = 136 << 20
        zeros = bytes(size)
        entries = [("bomb0.bin", zeros, 0, None)] + [("bomb%d.bin" % i, zeros, 0, 0) for i in range(1, 8)]
        pack = self.path("bomb.qvk")
        with open(pack, "wb") as f:
            f.write(write_pack(entries))
        del zeros, entries
        cases = [
            ((), "4 times the pack or 1 GiB"),
            (("--max-size", "100M"), "--max-size"),
        ]
        for extra, why in cases:
            out = self.path("bomb-out")
            result = self.run_tool("extract", *extra, pack, out, ok=False)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("add up to %d bytes" % (8 * size), result.stderr)
            self.assertIn(why, result.stderr)
            self.assertFalse(os.path.exists(out) and os.listdir(out), why)
        # A limit that allows what the pack holds lets a small pack out.
        small = self.path("small.qvk")
        with open(small, "wb") as f:
            f.write(write_pack([("a.txt", b"abc" * 100, 0, None)]))
        self.run_tool("extract", "--max-size", "1K", small, self.path("small-out"))
        with open(os.path.join(self.path("small-out"), "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"abc" * 100)
        result = self.run_tool("extract", "--max-size", "1K", pack, self.path("bomb-out2"), ok=False)
        self.assertEqual(result.returncode, 1)
        for bad in ("0", "-5", "12X", ""):
            self.assertEqual(self.run_tool("extract", "--max-size", bad, small, self.path("x"), ok=False).returncode,
                             2, bad)


    def test_leftovers_of_a_killed_extraction_never_block_the_next(self):
        # A run killed as pid 1 of a container left its temporary beside the
        # files; the next run there is pid 1 again. Its temporary is a name of
        # its own, so the leftover is no obstacle.
        probe = subprocess.run(["unshare", "-r", "-p", "-f", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no pid namespace here: " + probe.stderr.decode(errors="replace").strip())
        pack = self.path("one.qvk")
        with open(pack, "wb") as f:
            f.write(write_pack([("a.txt", b"abc", 0, None)]))
        out = self.path("out")
        os.mkdir(out)
        for name in (".tvqpack-1.tmp", ".tvqpack.1.7.tmp"):
            with open(os.path.join(out, name), "wb") as f:
                f.write(b"left by a killed run")
        result = subprocess.run(["unshare", "-r", "-p", "-f", self.tool, "extract", pack, out],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(out, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"abc")

    def test_what_killed_extractions_leave_is_removed_and_never_packed(self):
        # Entries large enough that each write takes a while, in the folder
        # and below it; a run is killed (-9) while it writes the first, the
        # second and the last of them, each time leaving its temporary.
        source = self.path("source")
        block = os.urandom(16384)  # repeated: small in the pack, slow to write
        names = ["a.bin", "sub/b.bin", "sub/deeper/c.bin"]
        for i, name in enumerate(names):
            os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
            with open(os.path.join(source, name), "wb") as f:
                f.write(bytes([i]) + block * 1024)
        pack = self.path("big.qvk")
        self.run_tool("build", pack, source)
        original = self.run_tool("list", pack).stdout
        out = self.path("out")

        def leftovers(pid=None):
            mark = ".tvqpack.%d." % pid if pid else ".tvqpack."
            found = []
            for folder, _, files in os.walk(out):
                found += [os.path.join(folder, f) for f in files if f.startswith(mark) and f.endswith(".tmp")]
            return found

        def killed_at(nth):
            """Runs an extraction and kills it once its nth temporary shows;
            what it left."""
            run = subprocess.Popen([self.tool, "extract", pack, out], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            seen = set()
            while run.poll() is None and len(seen) < nth:
                seen.update(leftovers(run.pid))
            if run.poll() is None:
                run.send_signal(9)
            run.wait()
            return leftovers(run.pid)

        for nth in (1, 2, 3):
            left = []
            for attempt in range(5):  # a kill may land just after a rename
                left = killed_at(nth)
                if left:
                    break
            self.assertTrue(left, "no run was killed while writing entry %d" % nth)

        # Built before any clean-up: the leftovers are not packed.
        self.run_tool("build", self.path("before.qvk"), out)
        listed = self.run_tool("list", self.path("before.qvk")).stdout
        self.assertNotIn(".tvqpack.", listed)

        # The next extraction removes them; the folder then packs as the
        # original, even with what a build killed there left beside it.
        self.run_tool("extract", pack, out)
        self.assertEqual(leftovers(), [])
        with open(os.path.join(out, "Old.qvk.4242.17.part"), "wb") as f:
            f.write(b"half a pack")
        self.run_tool("build", self.path("again.qvk"), out)
        self.assertEqual(self.run_tool("list", self.path("again.qvk")).stdout, original)

    def test_listing_labels_its_columns_with_l(self):
        pack = self.path("labels.qvk")
        with open(pack, "wb") as f:
            f.write(write_pack([("b.txt", b"bb", 0, None), ("a.txt", b"a", 0, None)]))
        listed = self.run_tool("list", "-l", pack).stdout.splitlines()
        self.assertEqual(listed[0], "NAME\tSIZE\tSTORED\tCRC32")
        self.assertEqual([line.split("\t")[:2] for line in listed[1:]], [["a.txt", "1"], ["b.txt", "2"]])

if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
