#!/usr/bin/env python3
"""Fails when SQL in the sources names one of the installation's tables outside the storage
library (suite/storage); tests/ and bench/ aside.

The tables are read from the schema itself (the kTables list of suite/storage/src/pdmschema.cpp).
A statement is found in the string literals of *.cpp and *.h files: adjacent literals are joined
as the compiler joins them, so a statement split over several lines counts as one, and comments
are left out. A literal names a table when FROM, INTO, UPDATE, JOIN, TABLE, ON, TRUNCATE or COPY
stands before the name, when the name stands anywhere in a statement (a literal with SELECT,
INSERT, UPDATE, DELETE, ...: "FROM a, b"), or when the whole literal is the name (a statement
built with +).

Before the scan it runs its own table of snippets (--self-test alone runs only these).

The files in the allow-list still hold such statements and are to move; the test fails for a file
outside the list that holds one, and for a listed file that holds none any more, so the list only
shrinks.

Usage: test_sql_outside_storage.py SOURCE_ROOT ALLOW_LIST
       test_sql_outside_storage.py --self-test
"""

import os
import re
import sys

SCHEMA = "suite/storage/src/pdmschema.cpp"
EXEMPT_DIRS = {"suite/storage", "tests", "bench"}
EXTENSIONS = (".cpp", ".h", ".hpp", ".cc", ".cxx")
KEYWORDS = r"(?:FROM|INTO|UPDATE|JOIN|TABLE|ON|TRUNCATE|COPY)"
VERBS = r"\b(?:SELECT|INSERT|UPDATE|DELETE|CREATE|ALTER|DROP|TRUNCATE|COPY|WITH)\b"


def table_names(schema_text):
    """The names of the tables kTables defines, in their order."""
    block = re.search(r"\bCTableDef\s+kTables\s*\[\s*\]\s*=\s*\{(.*?)\n\};", schema_text, re.S)
    if not block:
        return []
    return re.findall(r'\{\s*"([A-Za-z_][A-Za-z0-9_]*)"\s*,', strip_comments(block.group(1)))


def strip_comments(text):
    return "".join(raw for kind, _, _, raw in tokens(text) if kind != "comment")


def tokens(text):
    """Yields (kind, line, content, raw text) for comments, string literals (the content is what
    stands between the quotes, escapes kept) and the code between them. Character literals and
    digit separators are code."""
    i, n, line = 0, len(text), 1
    code_start, code_line = 0, 1

    def flush(end):
        return ("code", code_line, text[code_start:end], text[code_start:end])

    while i < n:
        c = text[i]
        if text.startswith("//", i) or text.startswith("/*", i):
            end = text.find("\n", i) if c == "/" and text[i + 1] == "/" else text.find("*/", i + 2)
            end = n if end < 0 else (end if text[i + 1] == "/" else end + 2)
            yield flush(i)
            yield ("comment", line, text[i:end], text[i:end])
            line += text.count("\n", i, end)
            i = end
            code_start, code_line = i, line
            continue
        if c.isdigit() and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            # A number, digit separators ('), exponents and suffixes included.
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] in "_.'" or
                             (text[j] in "+-" and text[j - 1] in "eEpP")):
                j += 1
            i = j
            continue
        if c == "'":
            j = i + 1
            while j < n and text[j] != "'" and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        prefix = re.match(r'(?:u8|u|U|L)?(R?)"', text[i:i + 4])
        if prefix and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            yield flush(i)
            start = i + prefix.end()
            if prefix.group(1):
                delim_end = text.find("(", start)
                closing = ")" + text[start:delim_end] + '"'
                end = text.find(closing, delim_end)
                end = n if end < 0 else end
                content, after = text[delim_end + 1:end], end + len(closing)
            else:
                j = start
                while j < n and text[j] != '"' and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                content, after = text[start:j], j + 1
            yield ("string", line, content, text[i:after])
            line += text.count("\n", i, after)
            i = after
            code_start, code_line = i, line
            continue
        if c == "\n":
            line += 1
        i += 1
    yield flush(n)


def literal_groups(text):
    """Lists of (line, content) of the literals the compiler joins into one."""
    groups, current = [], []
    for kind, line, piece, _ in tokens(text):
        if kind == "string":
            current.append((line, piece))
        elif kind == "code" and piece.strip():
            if current:
                groups.append(current)
            current = []
    if current:
        groups.append(current)
    return groups


def findings(text, names):
    """(line, table, statement) for every statement of the text that names a table."""
    alternatives = "|".join(re.escape(name) for name in sorted(names, key=len, reverse=True))
    in_sql = re.compile(KEYWORDS + r'\s+(?:ONLY\s+)?(?:IF\s+(?:NOT\s+)?EXISTS\s+)?[\\"]*(' +
                        alternatives + r')\b', re.I)
    anywhere = re.compile(r"\b(" + alternatives + r")\b", re.I)
    alone = re.compile(r"\s*(" + alternatives + r")\s*", re.I)
    verb = re.compile(VERBS, re.I)
    found = []
    for group in literal_groups(text):
        joined = "".join(piece for _, piece in group)
        starts, offset = [], 0
        for line, piece in group:
            starts.append((offset, line))
            offset += len(piece)
        matches = {m.start(1): m for m in in_sql.finditer(joined)}
        if verb.search(joined):
            matches.update((m.start(1), m) for m in anywhere.finditer(joined))
        whole = alone.fullmatch(joined)
        if whole:
            matches[whole.start(1)] = whole
        for at, match in sorted(matches.items()):
            line = max((s for s in starts if s[0] <= at), key=lambda s: s[0])[1]
            found.append((line, match.group(1), joined.strip()))
    return found


def scanned_files(root):
    for folder, dirs, files in os.walk(root):
        relative = os.path.relpath(folder, root).replace(os.sep, "/")
        relative = "" if relative == "." else relative + "/"
        dirs[:] = sorted(d for d in dirs
                         if not d.startswith(".") and not (relative == "" and d.startswith("build")) and
                         (relative + d) not in EXEMPT_DIRS and
                         not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            if name.endswith(EXTENSIONS):
                yield relative + name


def read_allow_list(path):
    allowed = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            entry = raw.split("#", 1)[0].strip()
            if entry:
                allowed.append(entry)
    return allowed


def scan(root, allow_list):
    with open(os.path.join(root, SCHEMA), encoding="utf-8") as f:
        names = table_names(f.read())
    if not names:
        print(f"no tables found in {SCHEMA} (kTables): the scan would find nothing")
        return 1
    holding = {}
    for relative in scanned_files(root):
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as f:
            hits = findings(f.read(), names)
        if hits:
            holding[relative] = hits
    allowed = read_allow_list(allow_list)
    failed = False
    for relative in sorted(set(holding) - set(allowed)):
        failed = True
        for line, table, statement in holding[relative]:
            print(f"{relative}:{line}: SQL on {table} outside the storage library: {statement[:100]}")
    for relative in allowed:
        if relative not in holding:
            failed = True
            print(f"{relative}: names no table any more (or is gone); take it off {allow_list}")
    still = sum(len(holding[r]) for r in allowed if r in holding)
    print(f"{len(names)} tables; {len(holding)} files outside the storage library hold SQL on them, "
          f"{still} statements in the {len(allowed)} allow-listed files")
    return 1 if failed else 0


# A table of snippets and the lines the scan must report in each.
SELF_TEST_CASES = [
    ('x = "SELECT a FROM QvUser WHERE b = ?";', [1]),
    ('x = "SELECT a, b "\n    "FROM "\n    "QvUser WHERE b = ?";', [3]),
    ('x = "SELECT a FROM "\n  // a comment between\n  "qvuser u";', [3]),
    ('x = "DELETE FROM" /* c */ " QvPart";', [1]),
    ('x = u8"insert into QvPart (a) values (?)";', [1]),
    ('x = R"sql(UPDATE\n QvPart SET a = 1)sql";', [1]),
    ('x = "CREATE TABLE IF NOT EXISTS \\"QvPart\\" (a)";', [1]),
    ('const char* kTable = "QvPart";\nx = CString("SELECT * FROM ") + kTable;', [1]),
    ('// SELECT a FROM QvUser\n/* INSERT INTO QvPart */ x = 1;', []),
    ('x = "the rows of QvUser"; y = "FROM QvUserX";', []),
    ('x = "SELECT a FROM pg_tables t, "\n    "QvUser u";', [2]),
    ('x = "SELECT count(*) FROM QvUser u JOIN QvPart p ON p.a = u.a";', [1, 1]),
    ("x = 1'000'000; c = '\"'; y = \"FROM QvPart\";", [1]),
    ('#include "user/QvUser.h"\nx = "UPDATE qvpart SET a = ?";', [2]),
]


def self_test():
    schema = ('const CTableDef kTables[] = {\n    {"QvPart", "PartCode %T"},\n'
              '    // {"Gone", "x"},\n    {"QvUser", "LogName %T", true},\n};\n')
    names = table_names(schema)
    failures = 0
    if names != ["QvPart", "QvUser"]:
        print(f"table names read as {names}")
        failures += 1
    for text, lines in SELF_TEST_CASES:
        got = [line for line, _, _ in findings(text, names)]
        if got != lines:
            failures += 1
            print(f"expected lines {lines}, got {got} in:\n{text}\n")
    print(f"{len(SELF_TEST_CASES)} snippets, {failures} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    # The scanner proves on its snippets first that it finds what it must.
    sys.exit(self_test() or scan(sys.argv[1], sys.argv[2]))
