#!/usr/bin/env python3
"""Every file of the tree that a comment or a Markdown line names exists.

Usage: names_test.py ROOT        check the tree at ROOT (its git files, else every file)
       names_test.py --self-test check the rule on a small tree of its own in $TMPDIR

What is read: the comments of C and C++ sources and headers (// and /* */), of CMake files,
shell scripts and Python (#), and every line of the Markdown files.

What counts as naming a file of the tree (the rule):
  - a token of path characters that ends in one of the tree's source extensions (.cpp .cc .c .h
    .hpp .cmake .py .sh .md .bp .map .in, and CMakeLists.txt), with no "://" before it and
    not inside <...> (a system or library header such as <gst/gst.h>), nor right after a
    placeholder (<command>_test.cpp, ${NAME}.cpp: a pattern, not a name);
  - with a slash, when its first folder is a top-level folder of the tree (h264/sps.cpp,
    tests/tree/names_test.py, ./scripts/fuzz.sh); a path that begins anywhere else
    (gst/codecparsers/gsth264parser.h, libavcodec/h264_ps.c, /usr/include/...) names another
    project's file;
  - without a slash (h264_rules.cpp), in comments and in Markdown prose only: the fenced code
    blocks of Markdown are shell examples whose bare names are files the example writes; and
    not after another project's name in the possessive (a capitalised word, or one with a digit
    or beginning with lib: FFmpeg's h264_ps.c, x264's set.c, libpcap's pcap.h);
  - not in a Markdown table whose header row names PREFIX: its paths are those of an
    installation (include/vtparamgen_host.h under PREFIX), not of the tree.
A name resolves when a file of the tree has it as its path from the root, as its path from the
folder of the naming file, or (bare names) as its file name; a slashed name also resolves as the
end of a path (inspect/syntax.h for tools/inspect/syntax.h, as the include paths name them). A
name with a wildcard (h264_*.cpp) resolves when some file matches it.
"""
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile

EXTENSIONS = ("cpp", "cc", "c", "h", "hpp", "cmake", "py", "sh", "md", "bp", "map", "in")
TOKEN = re.compile(
    r"(?<![\w./*>}-])((?:\.{1,2}/|\.?[\w*-]+/)*[\w*.-]*[\w*-]\.(?:" + "|".join(EXTENSIONS) +
    r")|(?:[\w.-]+/)*CMakeLists\.txt)(?![\w/-])")
COMMENT_STYLE = {
    ".cpp": "c", ".cc": "c", ".c": "c", ".h": "c", ".hpp": "c",
    ".cmake": "hash", ".py": "hash", ".sh": "hash", ".md": "markdown",
}


def tree_files(root):
    try:
        out = subprocess.run(
            ["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard", "-z"],
            check=True, capture_output=True).stdout.decode()
        files = [f for f in out.split("\0") if f]
        if files:
            return sorted(set(f for f in files if os.path.isfile(os.path.join(root, f))))
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in (".git", "build")]
        for n in names:
            files.append(os.path.relpath(os.path.join(folder, n), root))
    return sorted(files)


def style_of(path):
    base = os.path.basename(path)
    if base == "CMakeLists.txt":
        return "hash"
    if path.startswith(".ci/"):
        return "hash"
    return COMMENT_STYLE.get(os.path.splitext(base)[1])


def c_comments(text):
    """(line number, comment text) of every // and /* */ comment, strings skipped."""
    out, i, line, n = [], 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append((line, text[i + 2:end]))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end
            for k, part in enumerate(text[i + 2:end].split("\n")):
                out.append((line + k, part))
            line += text.count("\n", i, end)
            i = end + 2
        elif c in "\"'":
            if c == '"' and text.startswith('R"', i - 1):  # a raw string: R"delim( ... )delim"
                open_paren = text.find("(", i)
                delim = text[i + 1:open_paren]
                end = text.find(")" + delim + '"', open_paren)
                end = n if end < 0 else end + len(delim) + 2
            else:
                end = i + 1
                while end < n and text[end] != c and text[end] != "\n":
                    end += 2 if text[end] == "\\" else 1
                end += 1
            line += text.count("\n", i, min(end, n))
            i = end
        else:
            i += 1
    return out


def hash_comments(text):
    out = []
    for number, raw in enumerate(text.split("\n"), 1):
        # A # that begins the line or follows a blank, outside quotes, begins a comment.
        quote = None
        for k, c in enumerate(raw):
            if quote:
                if c == quote:
                    quote = None
            elif c in "\"'":
                quote = c
            elif c == "#" and (k == 0 or raw[k - 1] in " \t"):
                out.append((number, raw[k + 1:]))
                break
    return out


def markdown_lines(text):
    """(line number, text, in a fenced code block) of every line but those of installed paths."""
    out, fenced, table = [], False, None
    for number, raw in enumerate(text.split("\n"), 1):
        if raw.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced and raw.lstrip().startswith("|"):
            if table is None:
                table = "PREFIX" in raw  # a table of paths under an installation prefix
            if table:
                continue
        else:
            table = None
        out.append((number, raw, fenced))
    return out


def names_in(text):
    """(name, whether it is bare and follows another project's name in the possessive)."""
    for m in TOKEN.finditer(text):
        before = text[:m.start()]
        if re.search(r"\w+://\S*$", before):
            continue  # part of an address
        if before.rfind("<") > before.rfind(">") and ">" in text[m.end():]:
            continue  # <gst/gst.h>, <stdint.h>
        owner = re.search(r"(\S+)'s [`*]*$", before)
        foreign = bool(owner) and bool(re.match(r"[`*(]*([A-Z]|lib|\S*\d)", owner.group(1)))
        yield m.group(1), foreign


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = tree_files(root)
        self.paths = set(self.files)
        self.basenames = set(os.path.basename(f) for f in self.files)
        self.top = set(f.split("/")[0] for f in self.files if "/" in f)

    def names_tree_file(self, name, bare_allowed):
        clean = name[2:] if name.startswith("./") else name
        if "/" not in clean:
            return bare_allowed
        if clean.startswith("../"):
            return True
        return clean.split("/")[0] in self.top

    def resolves(self, name, naming_file):
        clean = name[2:] if name.startswith("./") else name
        here = os.path.dirname(naming_file)
        candidates = [clean, os.path.normpath(os.path.join(here, clean))]
        wild = "*" in clean
        for c in candidates:
            if (fnmatch.filter(self.files, c) if wild else c in self.paths):
                return True
        if "/" not in clean:
            return bool(fnmatch.filter(self.basenames, clean)) if wild else clean in self.basenames
        tail = "*/" + clean
        return any(fnmatch.fnmatch(f, tail) for f in self.files)

    def missing(self):
        found = []
        for f in self.files:
            style = style_of(f)
            if style is None:
                continue
            try:
                with open(os.path.join(self.root, f), encoding="utf-8") as fh:
                    text = fh.read()
            except (UnicodeDecodeError, OSError):
                continue
            if style == "c":
                lines = [(n, t, False) for n, t in c_comments(text)]
            elif style == "hash":
                lines = [(n, t, False) for n, t in hash_comments(text)]
            else:
                lines = markdown_lines(text)
            for number, line, fenced in lines:
                for name, foreign in names_in(line):
                    bare_allowed = not fenced and not foreign
                    if self.names_tree_file(name, bare_allowed) and not self.resolves(name, f):
                        found.append("%s:%d: names %s, which is not a file of the tree" %
                                     (f, number, name))
        return found


def check(root):
    tree = Tree(root)
    missing = tree.missing()
    for m in missing:
        print(m)
    print("%d files read, %d names of files that do not exist" % (len(tree.files), len(missing)))
    return 1 if missing else 0


def self_test():
    """The rule on a tree made for it: what must be found, and what must not."""
    files = {
        "h264/sps.cpp": "// Written with h264/sps_parts.h and bit_writer.h; see h264_levels.cpp.\n"
                        "// Reads <gst/codecparsers/gsth264parser.h>, as gst/gstbuffer.h says,\n"
                        "// and libavcodec/h264_ps.c; https://example.org/x/y.cpp\n"
                        "const char* s = \"gone.cpp\";  // a string is no comment\n",
        "h264/sps_parts.h": "/* beside sps_*.h; h264/part.h, h264/old_*.cpp, other/part.h */\n"
                            "// as FFmpeg's cbs_h264.c and x264's `set.c`; the tool's gone.h\n",
        "bitstream/bit_writer.h": "",
        "tools/inspect/syntax.h": "// inspect/syntax.h and ../inspect/check.h\n",
        "CMakeLists.txt": "# builds h264/sps.cpp and tools/gone.cpp\nset(X \"#not.cpp\")\n",
        "README.md": "The writer is `h264/sps.cpp`, its tables in `old_tables.cpp`.\n"
                     "```sh\nvtparamgen h264 --out call.h > notes.md && ./scripts/none.sh\n```\n"
                     "libavcodec and libx264 read it; `<command>_test.cpp` per command.\n"
                     "| Path under PREFIX | What |\n|---|---|\n| `h264/installed.h` | a header |\n"
                     "\n| File | What |\n|---|---|\n| `h264/absent.h` | a header |\n",
    }
    expected = {
        "h264/sps.cpp:1: names h264_levels.cpp",
        "h264/sps_parts.h:1: names h264/part.h",
        "h264/sps_parts.h:1: names h264/old_*.cpp",
        "h264/sps_parts.h:2: names gone.h",
        "tools/inspect/syntax.h:1: names ../inspect/check.h",
        "CMakeLists.txt:1: names tools/gone.cpp",
        "README.md:1: names old_tables.cpp",
        "README.md:3: names ./scripts/none.sh",
        "README.md:12: names h264/absent.h",
    }
    base = tempfile.mkdtemp(prefix="names_test.", dir=os.environ.get("TMPDIR"))
    try:
        for path, text in files.items():
            os.makedirs(os.path.join(base, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(base, path), "w", encoding="utf-8") as fh:
                fh.write(text)
        # A folder of the tree for the script the example runs, so that its name is checked.
        os.makedirs(os.path.join(base, "scripts"))
        with open(os.path.join(base, "scripts", "fuzz.sh"), "w", encoding="utf-8") as fh:
            fh.write("")
        got = set(m.split(", which")[0] for m in Tree(base).missing())
    finally:
        shutil.rmtree(base)
    if got != expected:
        print("found:    %s\nexpected: %s" % (sorted(got), sorted(expected)))
        return 1
    print("the rule finds the %d missing names of its tree and nothing else" % len(expected))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        sys.exit(self_test())
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(check(sys.argv[1]))
