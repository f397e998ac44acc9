#!/usr/bin/env python3
"""Fuzzes what a change reaches: the second half of scripts/fuzz-changed.sh,
which builds the fuzz tree first and then runs this.

Picks every libFuzzer target of build/fuzz that a change since BASE reaches:
  - its own fuzz/<name>.cpp or a file of fuzz/corpus/<name>/ changed;
  - or its source includes, directly or through other headers, the header of a
    changed file (a changed .h itself; for a changed .cpp the header of the same
    name beside it, else the one of its folder that it includes whose name
    starts its own, as Scene.h for SceneQueries.cpp). What a target includes is
    the compiler's own record of its object (`ninja -t deps`), so no include is
    guessed or missed.
Targets whose source or corpus changed, or that include a changed header
themselves (the direct loaders, like `pack` for PakFile.h), run first; those
the change reaches only through other headers after them.

The targets run JOBS at a time, each with its committed corpus (read only: new
inputs go to build/fuzz/changed/<name>/new/) for an equal share of the wall
budget and never less than the minimum. A slow input (-timeout), a huge
allocation (-rss_limit_mb, which also bounds any one allocation) and any
sanitizer report, undefined behaviour included, are findings: each is printed
with its target, kind and the command line that reproduces it, and the script
exits 1. The closing table gives each target's seconds and runs (libFuzzer's
executed units).

Usage: scripts/fuzz_changed.py [BASE]   (BASE: default the last merge on main;
       the change is from where BASE and HEAD meet to the work tree, untracked
       files included)
Environment: JOBS (default: processor count), FUZZ_BUDGET (wall seconds,
default 1200), FUZZ_MIN_SECONDS (default 60), FUZZ_TIMEOUT (seconds an input
may take, default 10), FUZZ_RSS_MB (default 2048).
"""
import concurrent.futures
import glob
import math
import os
import re
import shlex
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
HEADER_SUFFIXES = (".h", ".hpp", ".inl")
SOURCE_SUFFIXES = (".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ARTIFACT_PREFIXES = ("crash-", "leak-", "timeout-", "oom-", "slow-unit-")

# Ranks of a picked target, in the order they run.
OWN, DIRECT, THROUGH = 0, 1, 2
RANK_NAMES = {OWN: "own source or corpus", DIRECT: "includes it", THROUGH: "through includes"}


def git(*args):
    return subprocess.run(["git", "-C", ROOT] + list(args), check=True, capture_output=True,
                          text=True).stdout


def default_base():
    """The last merge commit on main."""
    try:
        merge = git("log", "--merges", "-1", "--format=%H", "main").strip()
    except subprocess.CalledProcessError:
        merge = ""
    if not merge:
        sys.exit("fuzz-changed: no merge commit on main; name the base: scripts/fuzz-changed.sh BASE")
    return merge


def changed_files(base):
    """Files changed from where BASE and HEAD meet to the work tree, new untracked ones included."""
    point = git("merge-base", base, "HEAD").strip()
    names = git("diff", "--name-only", "--no-renames", point).split("\n")
    names += git("ls-files", "--others", "--exclude-standard").split("\n")
    return sorted({name for name in names if name})


def own_includes(path):
    """The quoted includes of a file, resolved against its folder and the root."""
    try:
        with open(os.path.join(ROOT, path), errors="replace") as f:
            text = f.read()
    except OSError:
        return set()
    found = set()
    for name in INCLUDE.findall(text):
        for candidate in (os.path.join(os.path.dirname(path), name), name):
            candidate = os.path.normpath(candidate)
            if os.path.isfile(os.path.join(ROOT, candidate)):
                found.add(candidate)
                break
    return found


def header_of(path):
    """The header through which a changed file reaches others, or None."""
    stem, suffix = os.path.splitext(path)
    if suffix in HEADER_SUFFIXES:
        return path
    if suffix not in SOURCE_SUFFIXES:
        return None
    for header_suffix in HEADER_SUFFIXES:
        if os.path.isfile(os.path.join(ROOT, stem + header_suffix)):
            return stem + header_suffix
    # A part of a class kept in its own file (SceneQueries.cpp of Scene.h): the
    # longest-named header of its folder that it includes and whose name starts its own.
    folder, base = os.path.split(stem)
    best = None
    for header in own_includes(path):
        hstem, hsuffix = os.path.splitext(header)
        if (hsuffix in HEADER_SUFFIXES and os.path.dirname(header) == folder
                and base.startswith(os.path.basename(hstem))
                and (best is None or len(header) > len(best))):
            best = header
    return best


def fuzz_targets(build):
    """Names of the fuzz targets built in BUILD (fuzz/fuzz_<name>) whose source is still there."""
    names = []
    for binary in glob.glob(os.path.join(build, "fuzz", "fuzz_*")):
        name = os.path.basename(binary)[len("fuzz_"):]
        if os.access(binary, os.X_OK) and os.path.isfile(os.path.join(ROOT, "fuzz", name + ".cpp")):
            names.append(name)
    return sorted(names)


def target_deps(build, names):
    """{name: set of repository files its fuzz/<name>.cpp object was compiled from}."""
    objects = {"fuzz/CMakeFiles/fuzz_%s.dir/%s.cpp.o" % (name, name): name for name in names}
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"] + sorted(objects), check=True,
                         capture_output=True, text=True).stdout
    deps = {name: set() for name in names}
    current = None
    for line in out.split("\n"):
        if line and not line[0].isspace():
            current = objects.get(line.split(":")[0])
            if current is not None and "deps not found" in line:
                sys.exit("fuzz-changed: no include record for fuzz_%s in %s; build it first" % (current, build))
        elif current is not None and line.strip():
            path = os.path.realpath(os.path.join(build, line.strip()))
            relative = os.path.relpath(path, ROOT)
            if not relative.startswith(".." + os.sep):
                deps[current].add(relative)
    return deps


def pick(changed, names, deps):
    """[(name, rank, reasons)] of the targets CHANGED reaches, in running order."""
    headers = {h for h in (header_of(path) for path in changed) if h}
    picked = []
    for name in names:
        source = "fuzz/%s.cpp" % name
        own = [path for path in changed
               if path == source or path.startswith("fuzz/corpus/%s/" % name)]
        reached = sorted(headers & deps.get(name, set()))
        if own:
            picked.append((name, OWN, own + reached))
        elif reached:
            direct = own_includes(source)
            rank = DIRECT if any(h in direct for h in reached) else THROUGH
            picked.append((name, rank, sorted(reached, key=lambda h: (h not in direct, h))))
    picked.sort(key=lambda item: (item[1], item[0]))
    return picked


def share_seconds(count, jobs, budget, minimum):
    """Seconds each of COUNT targets gets: the budget split over the rounds JOBS
    workers need, never under the minimum (which then stretches the budget)."""
    if count == 0:
        return 0
    rounds = math.ceil(count / max(1, jobs))
    return max(minimum, budget // rounds)


def fuzz_env():
    """The sanitizers' options every run and reproducer uses: undefined
    behaviour stops the run (the fuzz build lets it recover by default), and its
    stack is taken by the frame-pointer walk (the slow walk hangs under libFuzzer)."""
    env = {
        "ASAN_OPTIONS": "detect_leaks=1",
        "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:fast_unwind_on_fatal=1",
    }
    suppressions = os.path.join("tests", "lsan.supp")
    if os.path.isfile(os.path.join(ROOT, suppressions)):
        env["LSAN_OPTIONS"] = "suppressions=" + suppressions
    return env


FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ in .* (/\S+?):(\d+)(?::\d+)?$", re.M)


def first_own_frame(text):
    """"path:line" of the first stack frame in the repository's own code, the
    engine's before the fuzz target's, or None."""
    found = None
    for match in FRAME.finditer(text):
        path = os.path.relpath(os.path.realpath(match.group(1)), ROOT)
        if path.startswith(".." + os.sep):
            continue
        if not path.startswith("fuzz" + os.sep):
            return "%s:%s" % (path, match.group(2))
        found = found or "%s:%s" % (path, match.group(2))
    return found


def finding_kind(log):
    """One line naming what stopped a run and where, from its log."""
    error = re.search(r"^(\S+?):(\d+):\d+: runtime error: (.*)$", log, re.M)
    if error and "UndefinedBehaviorSanitizer" in log:
        path = os.path.relpath(os.path.realpath(os.path.join(ROOT, error.group(1))), ROOT)
        return "UndefinedBehaviorSanitizer: %s at %s:%s" % (error.group(3).strip(), path, error.group(2))
    report = re.search(r"^==\d+== ?ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): (.*)$", log, re.M)
    if not report:
        return None
    what = report.group(2).strip()
    if report.group(1) == "AddressSanitizer":
        what = what.split(" on address ")[0].split(" on unknown address")[0]
        access = re.search(r"^(READ|WRITE) of size \d+", log[report.end():], re.M)
        if access:
            what += " (%s)" % access.group(0)
    where = first_own_frame(log[report.end():])
    return "%s: %s%s" % (report.group(1), what, " at " + where if where else "")


def run_target(build, name, seconds, timeout, rss_mb):
    """Fuzzes one target; returns a dict of what the run did and found."""
    scratch = os.path.join(build, "changed", name)
    new = os.path.join(scratch, "new")
    os.makedirs(new, exist_ok=True)
    for entry in os.listdir(scratch):
        if entry.startswith(ARTIFACT_PREFIXES):
            os.remove(os.path.join(scratch, entry))
    binary = os.path.relpath(os.path.join(build, "fuzz", "fuzz_" + name), ROOT)
    limits = ["-timeout=%d" % timeout, "-rss_limit_mb=%d" % rss_mb]
    command = [binary] + limits + [
        "-max_total_time=%d" % seconds, "-print_final_stats=1",
        "-artifact_prefix=" + os.path.relpath(scratch, ROOT) + "/",
        os.path.relpath(new, ROOT)]
    corpus = os.path.join("fuzz", "corpus", name)
    if os.path.isdir(os.path.join(ROOT, corpus)):
        command.append(corpus)
    log_path = os.path.join(scratch, "log")
    env = dict(os.environ)
    for variable in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        env.pop(variable, None)
    env.update(fuzz_env())
    start = time.monotonic()
    status = None
    with open(log_path, "w") as log_file:
        process = subprocess.Popen(command, cwd=ROOT, env=env, stdout=log_file, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        try:
            # libFuzzer stops itself; this only ends a run that does not.
            status = process.wait(timeout=seconds + 3 * timeout + 120)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    elapsed = time.monotonic() - start
    with open(log_path, errors="replace") as f:
        log = f.read()
    # A run that stopped on a finding may print no final stats: its last "#N" line counts.
    stats = re.search(r"stat::number_of_executed_units: (\d+)", log)
    counts = re.findall(r"^#(\d+)\s", log, re.M)
    runs = int(stats.group(1)) if stats else int(counts[-1]) if counts else 0
    result = {"name": name, "seconds": elapsed, "runs": runs, "log": os.path.relpath(log_path, ROOT),
              "new": len(os.listdir(new)), "finding": None}
    if status == 0:
        return result
    unit = re.search(r"Test unit written to (\S+)", log)
    kind = finding_kind(log)
    if status is None:
        kind = "did not stop %d s after its time" % (3 * timeout + 120)
    elif kind is None:
        kind = "exit status %d" % status
    prefix = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in sorted(fuzz_env().items()))
    reproduce = [binary] + limits + [unit.group(1)] if unit else command
    result["finding"] = {"kind": kind, "unit": unit.group(1) if unit else None,
                         "reproduce": prefix + " " + " ".join(shlex.quote(a) for a in reproduce)}
    return result


def main(argv):
    base = argv[1] if len(argv) > 1 else default_base()
    build = os.path.join(ROOT, "build", "fuzz")
    jobs = int(os.environ.get("JOBS") or os.cpu_count() or 1)
    budget = int(os.environ.get("FUZZ_BUDGET", "1200"))
    minimum = int(os.environ.get("FUZZ_MIN_SECONDS", "60"))
    timeout = int(os.environ.get("FUZZ_TIMEOUT", "10"))
    rss_mb = int(os.environ.get("FUZZ_RSS_MB", "2048"))

    changed = changed_files(base)
    names = fuzz_targets(build)
    if not names:
        sys.exit("fuzz-changed: no fuzz target in %s/fuzz; build it first (make fuzz)" % build)
    picked = pick(changed, names, deps=target_deps(build, names))
    print("fuzz-changed: %d files changed since %s; %d of %d targets reach them"
          % (len(changed), base, len(picked), len(names)))
    if not picked:
        return 0
    seconds = share_seconds(len(picked), jobs, budget, minimum)
    rounds = math.ceil(len(picked) / jobs)
    print("fuzz-changed: %d s each, %d at a time: about %d s of wall time (budget %d s)"
          % (seconds, jobs, rounds * seconds, budget))
    for name, rank, reasons in picked:
        more = " and %d more" % (len(reasons) - 3) if len(reasons) > 3 else ""
        print("  %-28s %-21s %s%s" % (name, RANK_NAMES[rank], ", ".join(reasons[:3]), more))
    sys.stdout.flush()

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_target, build, name, seconds, timeout, rss_mb) for name, _, _ in picked]
        for future in concurrent.futures.as_completed(futures):
            result = future.result()
            state = result["finding"]["kind"] if result["finding"] else "no finding"
            print("  done %-23s %5.0f s %10d runs  %s" % (result["name"], result["seconds"], result["runs"], state))
            sys.stdout.flush()

    results = [future.result() for future in futures]
    print("fuzz-changed: target, seconds, runs, new inputs, outcome")
    for result in results:
        print("  %-28s %5.0f %10d %5d  %s" % (result["name"], result["seconds"], result["runs"], result["new"],
                                             "FINDING" if result["finding"] else "ok"))
    findings = [result for result in results if result["finding"]]
    for result in findings:
        finding = result["finding"]
        print("FINDING in %s: %s" % (result["name"], finding["kind"]))
        print("  log: %s" % result["log"])
        print("  reproduce (from %s): %s" % (ROOT, finding["reproduce"]))
    print("fuzz-changed: %d targets, %d findings" % (len(results), len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
