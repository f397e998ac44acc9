#!/usr/bin/env python3
"""Checks that the script packages (EngineCore/HighLevel/ScriptAPI) keep the
one way they are written, stated at the top of ScriptAPIHelpers.h:

  - the row of Lua name pkg.luaName writes &pkg_luaName (or the function of
    another row of its table, when both rows are one operation);
  - that function is file-local in the table's file, or, defined in a sibling
    file of a split package, declared in the package's header;
  - the helper class has one short name, `using H = ScriptAPIHelpers;`;
  - the degrees factor is written once, in MathConstants.h (H::kDegreesToRadians);
  - no package writes again a reader the helpers have, where the text shows
    it: a clamp to 0..1 (H::ReadFactor, H::ToClampedColorChannel), a 1/255
    factor (H::FromColorChannel), the low byte or 16 bits of the int32 rule
    (H::ReadInt32LowByte, H::ReadInt32Low16), or a warning that types its
    row's "pkg.name : " (H::WarnF).

usage: check-script-packages.py [FOLDER]   (default: the engine's package folder)
Prints one line per problem (file:line: what, and how to fix it), then a
reminder of the rules; exit status 1 when there is a problem, else 0.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
DEFAULT_FOLDER = os.path.normpath(os.path.join(ROOT, "EngineCore", "HighLevel", "ScriptAPI"))
HELPERS = "ScriptAPIHelpers.h"
HELPERS_STEM = "ScriptAPIHelpers"  # the helpers' header and sources: where the shared readers live

PACKAGE_CLASS = re.compile(r'class (AIScriptAPI_\w+) : public ScriptAPIPackage\b.*?'
                           r'GetName\(\) const override \{ return "(\w+)"', re.S)
TABLE = re.compile(r'const ScriptAPIFunction (AIScriptAPI_\w+)::aTheFunctions\[\] = \{(.*?)\n\};', re.S)
ROW = re.compile(r'\{"(\w+)",\s*([^,]*),')
ALIAS = re.compile(r'\busing\s+(\w+)\s*=\s*(?:\w+::)*ScriptAPIHelpers\s*;|'
                   r'\btypedef\s+(?:\w+::)*ScriptAPIHelpers\s+(\w+)\s*;')
DEGREES = re.compile(r'\b0\.0174532\d*f?\b|\b57\.295\d*f?\b|\bM_PI\s*/\s*180|\b180(?:\.0*)?f?\s*/\s*(?:M_PI|kPi)\b')
# Local copies of the helpers' readers that their text gives away: (pattern,
# what it is, what to use). A clamp is a test against 0 whose answer tests
# against 1 in the same statement.
LOCAL_READERS = [
    (re.compile(r'>\s*0(?:\.0*)?f?\s*\)?\s*\?[^;]*?[<>]=?\s*1(?:\.0*)?f?\s*\?'),
     "a local clamp to 0..1", "H::ReadFactor, or H::ToClampedColorChannel for a colour channel"),
    (re.compile(r'\b0\.00392156?\d*f?\b|\b1(?:\.0*)?f?\s*/\s*255(?:\.0*)?f?\b'),
     "a local 1/255 factor", "H::FromColorChannel"),
    (re.compile(r'\buint(?:8|16)_t\s*\(\s*uint32_t\s*\(\s*(?:H::|ScriptAPIHelpers::)?ToSignedInt32\b|'
                r'\bToSignedInt32\s*\([^;]*\)\s*\)?\s*&\s*0[xX][fF]{2}(?:[fF]{2})?\b'),
     "a local low-bits reader over the int32 rule",
     "H::ReadInt32LowByte or H::ReadInt32Low16 (H::ToInt32LowByte, H::ToInt32Low16 for a number in hand)"),
]

ROW_NAME_TEXT = re.compile(r'"(\w+)\.(\w+) : ')
COMMENT_OR_TEXT = re.compile(r'"(?:\\.|[^"\\\n])*"|//[^\n]*|/\*.*?\*/', re.S)


def code_only(text):
    """The text with its comments blanked (lines and offsets kept), so that a
    comment that names a factor is not taken for code."""
    return COMMENT_OR_TEXT.sub(lambda m: m.group(0) if m.group(0)[0] == '"' else re.sub(r'[^\n]', ' ', m.group(0)),
                               text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def file_local_spans(text):
    """(start, end) offsets of the anonymous namespaces of a source file."""
    spans = []
    for opening in re.finditer(r'^namespace \{\s*$', text, re.M):
        closing = re.compile(r'^\}\s*// namespace\s*$', re.M).search(text, opening.end())
        spans.append((opening.end(), closing.start() if closing else len(text)))
    return spans


def check(folder):
    problems = []
    names = sorted(os.listdir(folder))
    sources = {n: open(os.path.join(folder, n), encoding="utf-8").read()
               for n in names if n.endswith((".cpp", ".h"))}
    packages = {}  # class -> (Lua package name, header)
    for name, text in sources.items():
        if name.endswith(".h"):
            for m in PACKAGE_CLASS.finditer(text):
                packages[m.group(1)] = (m.group(2), name)

    rows = 0
    for name, text in sources.items():
        if not name.endswith(".cpp"):
            continue
        for table in TABLE.finditer(text):
            if table.group(1) not in packages:
                continue
            package, header = packages[table.group(1)]
            found = [(m.group(1), m.group(2).strip(), line_of(text, table.start(2) + m.start()))
                     for m in ROW.finditer(table.group(2))]
            lua_names = {lua for lua, _, _ in found}
            rows += len(found)
            for lua, function, line in found:
                own = "&%s_%s" % (package, lua)
                shared = function.startswith("&%s_" % package) and function[len(package) + 2:] in lua_names
                if function != own and not shared:
                    problems.append("%s:%d: row %s.%s points at '%s': name its function %s_%s and write %s "
                                    "in the row (or the function of the row it is another name of)"
                                    % (name, line, package, lua, function, package, lua, own))
                    continue
                problems += check_definition(sources, name, header, function[1:], package, lua)

    lua_packages = {package for package, _ in packages.values()}
    for name, text in sources.items():
        for m in ALIAS.finditer(text):
            alias = m.group(1) or m.group(2)
            if alias != "H":
                problems.append("%s:%d: ScriptAPIHelpers goes by a second name, %s: write "
                                "`using H = ScriptAPIHelpers;` and H:: instead" % (name, line_of(text, m.start()), alias))
        if name.startswith(HELPERS_STEM):
            continue
        text = code_only(text)
        for m in DEGREES.finditer(text):
            problems.append("%s:%d: a second degrees factor, %s: use H::ReadDegrees, H::kDegreesToRadians "
                            "or H::kRadiansToDegrees" % (name, line_of(text, m.start()), m.group(0)))
        for pattern, what, shared in LOCAL_READERS:
            for m in pattern.finditer(text):
                problems.append("%s:%d: %s, `%s`: the helpers have it, use %s"
                                % (name, line_of(text, m.start()), what, " ".join(m.group(0).split()), shared))
        for m in ROW_NAME_TEXT.finditer(text):
            if m.group(1) in lua_packages:
                problems.append("%s:%d: a warning that types its row's name, \"%s.%s : \": use "
                                "H::WarnF(__func__, ...), which writes it from the row's function"
                                % (name, line_of(text, m.start()), m.group(1), m.group(2)))
    return rows, len(packages), problems


def check_definition(sources, table_file, header, function, package, lua):
    """Where the row's function is defined: file-local beside the table, or
    declared in the package's header when a sibling file defines it."""
    definition = re.compile(r'^(static\s+)?int %s\(lua_State\*(\s*\w+)?\)\s*\{' % re.escape(function), re.M)
    declaration = re.compile(r'^int %s\(lua_State\*(\s*\w+)?\);' % re.escape(function), re.M)
    declared = bool(declaration.search(sources.get(header, "")))
    for name, text in sources.items():
        m = definition.search(text) if name.endswith(".cpp") else None
        if not m:
            continue
        where = "%s:%d" % (name, line_of(text, m.start()))
        local = bool(m.group(1)) or any(a <= m.start() < b for a, b in file_local_spans(text))
        if name == table_file:
            if not local:
                return ["%s: %s serves only its own file's table: put it in the file's anonymous namespace"
                        % (where, function)]
            if declared:
                return ["%s: %s is declared in %s but defined beside its table: remove the declaration"
                        % (where, function, header)]
            return []
        if local:
            return ["%s: %s is file-local, but the table of %s needs it: declare it in %s and define it "
                    "outside the anonymous namespace" % (where, function, table_file, header)]
        if not declared:
            return ["%s: %s is defined beside the table's file: declare `int %s(lua_State* L);` in %s"
                    % (where, function, function, header)]
        return []
    return ["%s: the function of row %s.%s, %s, is not defined as `int %s(lua_State* L) {` in the folder"
            % (table_file, package, lua, function, function)]


def main(argv):
    folder = argv[1] if len(argv) > 1 else DEFAULT_FOLDER
    rows, packages, problems = check(folder)
    for problem in problems:
        print(problem)
    if problems:
        print("\n%d problem(s) in the script packages of %s. How a package is written is stated at the top of %s;"
              "\nAIScriptAPI_Light.cpp is the model to copy." % (len(problems), os.path.relpath(folder), HELPERS))
        return 1
    print("script packages: %d rows of %d packages keep the convention" % (rows, packages))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
