#!/usr/bin/env python3
"""Checks that the engine's layers only look down.

Every source folder belongs to one layer; a file may include headers of its
own layer and of the layers below it, never one above. The table is printed
(layers, files, includes) so the architecture shows in every test log; each
include that goes up is listed with its file and line, and the script exits 1
when there is any.

The table also counts each layer's calls of Kernel::GetInstance() (comments
aside): a layer below the kernel reaches what the kernel owns through them, so
the count shows how much of it still asks the kernel rather than an interface
of its own level (the resource factory, the file services). It is a figure to
watch, not a rule: it fails nothing.

The Kernel's own sources (EngineCore/Kernel/*.cpp) put the engine together:
they are the one place allowed to include every layer.

Usage: scripts/layers.py [REPO_ROOT]
"""
import os
import re
import sys

# From the bottom up: (name, path prefixes). The first matching layer wins,
# so a narrower prefix is listed before the folder that holds it.
LAYERS = [
    ("Core", ["EngineCore/LowLevel/Core/", "EngineCore/External/"]),
    ("Platform", ["Platform/"]),
    ("Kernel headers", ["EngineCore/Kernel/*.h"]),
    ("LowLevel", ["EngineCore/LowLevel/"]),
    ("HighLevel", ["EngineCore/HighLevel/"]),
    ("EditionLevel", ["EngineCore/EditionLevel/"]),
    ("ClientCore", ["ClientCore/"]),
    ("Player", ["Player/"]),
    ("tools, bench, fuzz, tests", ["tools/", "bench/", "fuzz/", "tests/"]),
]
COMPOSITION_ROOT = "EngineCore/Kernel/*.cpp"
SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
KERNEL_CALL = re.compile(r'\bKernel::GetInstance\(\)')


def matches(path, pattern):
    """A prefix ending in "/" holds a whole tree; "dir/*.ext" the files of one folder."""
    if pattern.endswith("/"):
        return path.startswith(pattern)
    folder, _, suffix = pattern.rpartition("/*")
    return os.path.dirname(path) == folder and path.endswith(suffix)


def layer_of(path):
    for index, (_, patterns) in enumerate(LAYERS):
        if any(matches(path, pattern) for pattern in patterns):
            return index
    return None


def sources(root):
    tops = sorted({p.split("/")[0] for _, patterns in LAYERS for p in patterns})
    for top in tops:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, including, target):
    """The repository file an include names (from the root, then beside the includer), or None."""
    for candidate in (target, os.path.join(os.path.dirname(including), target)):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    files = [0] * len(LAYERS)
    includes = [0] * len(LAYERS)
    kernel_calls = [0] * len(LAYERS)
    upward = []
    for path in sources(root):
        exempt = matches(path, COMPOSITION_ROOT)
        source_layer = None if exempt else layer_of(path)
        if source_layer is None and not exempt:
            continue
        if source_layer is not None:
            files[source_layer] += 1
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                if source_layer is not None:
                    kernel_calls[source_layer] += len(KERNEL_CALL.findall(line.split("//", 1)[0]))
                found = INCLUDE.match(line)
                if not found:
                    continue
                target = resolve(root, path, found.group(1))
                target_layer = layer_of(target) if target else None
                if target_layer is None or source_layer is None:
                    continue
                includes[source_layer] += 1
                if target_layer > source_layer:
                    upward.append((source_layer, target_layer, path, number, target))

    print("Layers, from the bottom up (a file includes only its own layer and those below;")
    print(f"{COMPOSITION_ROOT} is the composition root and may include any):")
    print(f"  {'#':>2}  {'layer':<27} {'files':>6} {'includes':>9} {'kernel calls':>13}  folders")
    for index, (name, patterns) in enumerate(LAYERS):
        print(f"  {index:>2}  {name:<27} {files[index]:>6} {includes[index]:>9} {kernel_calls[index]:>13}  "
              f"{', '.join(patterns)}")
    print("(kernel calls: Kernel::GetInstance() in the layer's files, comments aside)")

    if not upward:
        print("Upward includes: 0")
        return 0
    print(f"Upward includes: {len(upward)}")
    pairs = {}
    for source_layer, target_layer, path, number, target in upward:
        print(f"  {path}:{number}: {target}  ({LAYERS[source_layer][0]} -> {LAYERS[target_layer][0]})")
        key = (source_layer, target_layer)
        pairs[key] = pairs.get(key, 0) + 1
    print("Per layer pair:")
    for (source_layer, target_layer), count in sorted(pairs.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {LAYERS[source_layer][0]} -> {LAYERS[target_layer][0]}: {count}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
