#!/usr/bin/env python3
"""Lists the outside programs that the build, the set-up scripts and the tests
call, read from their sources, so that a check can hold them against what the
set-up installs without keeping a second list by hand.

    programs_called.py [--goal GOAL] [REPO]
        one line per program: NAME<TAB>FILE:LINE[, ...]; with --goal, only what
        `make GOAL` calls (its recipes, the scripts they run, the CMake files of
        a configuration without tests and benchmarks, and what those build)

NAME is a command looked up on PATH, or an absolute path. What counts as a
call, per kind of file:

- shell scripts and the Makefile's recipes: every command word (after
  assignments, keywords and wrappers such as `env`, `sudo` or `xvfb-run`);
- CMake: `find_program` names, the compilers of `project(LANGUAGES ...)`,
  pkg-config and Python when asked for, plain `COMMAND` words;
- CMake presets: the generator (Ninja), the compilers and compiler launchers
  they name, with what each preset inherits;
- C++, JavaScript and Python: the program string a process is started with
  (`StringArray{"x", ...}`, `spawn("x", ...)`, `subprocess.run(["x", ...])`),
  and absolute paths into the system's program and library folders.

Shell builtins, functions defined in the same script, variables and the
project's own files and build targets are not outside programs.
"""

import json
import os
import re
import sys
from pathlib import Path

# Words that never name a program in command position.
SHELL_KEYWORDS = {
    "if", "then", "else", "elif", "fi", "do", "done", "while", "until", "!", "{", "}",
    "[[", "]]", "time", "in", "function", "coproc",
}
SHELL_BUILTINS = {
    ".", ":", "[", "alias", "bg", "bind", "break", "builtin", "caller", "cd", "command",
    "compgen", "complete", "compopt", "continue", "declare", "dirs", "disown", "echo",
    "enable", "eval", "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash",
    "help", "history", "jobs", "kill", "let", "local", "logout", "mapfile", "popd",
    "printf", "pushd", "pwd", "read", "readarray", "readonly", "return", "set", "shift",
    "shopt", "source", "suspend", "test", "times", "trap", "true", "type", "typeset",
    "ulimit", "umask", "unalias", "unset", "wait",
}
# Programs that run another program given later on their command line, with
# the options of theirs that take a separate argument.
WRAPPERS = {
    "env": {"-u", "--unset", "-C", "--chdir", "-S", "--split-string"},
    "sudo": {"-u", "-g", "-C", "-D", "-h", "-p", "-r", "-t", "-U"},
    "xvfb-run": {"-n", "--server-num", "-e", "--error-file", "-f", "--auth-file",
                 "-p", "--xauth-protocol", "-s", "--server-args", "-w", "--wait"},
    "timeout": {"-k", "--kill-after", "-s", "--signal"},
    "nice": {"-n", "--adjustment"},
    "taskset": set(),
    "unshare": {"-S", "--setuid", "-G", "--setgid", "-R", "--root", "-w", "--wd",
                "--propagation"},
    "setpriv": set(),
    "xargs": {"-a", "-d", "-E", "-I", "-L", "-n", "-P", "-s"},
    "nohup": set(),
    "stdbuf": {"-i", "-o", "-e"},
}
# Wrappers whose first operand is not the program: chroot DIR CMD, timeout N CMD, taskset MASK CMD.
WRAPPER_OPERANDS = {"chroot": 1, "timeout": 1, "taskset": 1}

NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._+-]*$")
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=")
SYSTEM_PATH = r"/(?:usr/(?:local/)?)?(?:s?bin|lib|libexec)/[^\s'\"`:]+"
SYSTEM_PATH_LITERAL = re.compile(r"""(['"`])(""" + SYSTEM_PATH + r""")\1""")
REDIRECTIONS = {">", ">>", "<", "<>", ">|", "&>", "&>>", ">&", "<&"}

UNKNOWN = "\0"  # stands for an expansion whose value the scan cannot know


# ---- Shell ------------------------------------------------------------------


class ShellScanner:
    """A small tokenizer for the shell the project writes: quotes, expansions,
    command substitutions (scanned as commands of their own), heredocs,
    redirections, case patterns and command lists."""

    def __init__(self, text):
        self.text = text
        self.pos = 0
        self.line = 1
        self.commands = []  # (line, [words]) in order of appearance
        self.functions = set()
        self.heredocs = []  # delimiters whose bodies start at the next newline

    def scan(self):
        self._list(until=None)
        return self.commands

    # A command list, up to `until` (")" or "`") or the end.
    def _list(self, until):
        words, word, start_line = [], None, self.line
        redirect_next = False
        case_depth = 0
        text = self.text

        def end_word():
            nonlocal word, redirect_next
            if word is not None:
                if redirect_next:
                    redirect_next = False
                else:
                    words.append(word)
                word = None

        def end_command():
            nonlocal words, start_line, case_depth
            end_word()
            if words:
                head = words[0]
                if head == "case":
                    case_depth += 1
                elif head == "esac" and case_depth:
                    case_depth -= 1
                else:
                    self.commands.append((start_line, words))
            words = []
            start_line = self.line

        while self.pos < len(text):
            c = text[self.pos]
            if until == "`" and c == "`":
                self.pos += 1
                break
            if c == "\n":
                self.pos += 1
                end_command()
                self.line += 1
                if self.heredocs:
                    self._skip_heredocs()
                start_line = self.line
                continue
            if c in " \t":
                end_word()
                self.pos += 1
                continue
            if c == "#" and word is None:
                while self.pos < len(text) and text[self.pos] != "\n":
                    self.pos += 1
                continue
            if c == "\\":
                if text.startswith("\\\n", self.pos):
                    self.line += 1
                else:
                    word = (word or "") + text[self.pos + 1 : self.pos + 2]
                self.pos += 2
                continue
            if c == "'":
                end = text.find("'", self.pos + 1)
                end = len(text) if end < 0 else end
                piece = text[self.pos + 1 : end]
                self.line += piece.count("\n")
                word = (word or "") + piece
                self.pos = end + 1
                continue
            if c == '"':
                self.pos += 1
                word = (word or "") + self._double_quoted()
                continue
            if c == "$" or c == "`":
                word = (word or "") + self._expansion()
                continue
            if c == ")" and until == ")":
                self.pos += 1
                end_command()
                return
            if c == ")" and case_depth:
                # a case pattern ends here: drop it, a command may follow
                self.pos += 1
                word, words = None, []
                continue
            if c in ";&|()<>":
                op = self._operator()
                if op in REDIRECTIONS or op in {"<<", "<<-", "<<<"}:
                    if word is not None and word.isdigit():
                        word = None  # 2> names a descriptor
                    end_word()
                    if op in {"<<", "<<-"}:
                        self._read_heredoc_delimiter()
                    else:
                        redirect_next = True
                    continue
                if op == "(" and word is not None and word.endswith("="):
                    # name=( ... ): an array's elements are not commands
                    self._skip_balanced("(", ")", self.pos - 1)
                    word = None
                    continue
                if op == "(" and word is not None:
                    # name() { ... }: a function definition
                    self.functions.add(word)
                    if self.text.startswith(")", self.pos):
                        self.pos += 1
                    word = None
                    continue
                end_command()
                continue
            word = (word or "") + c
            self.pos += 1
        end_command()

    def _operator(self):
        for op in ("&>>", ";;&", "<<-", "<<<", "&&", "||", ";;", ";&", "|&", ">>", "<<", "<>", ">|",
                   "&>", ">&", "<&", ";", "&", "|", "(", ")", "<", ">"):
            if self.text.startswith(op, self.pos):
                self.pos += len(op)
                return op
        raise AssertionError("no operator")

    def _double_quoted(self):
        text, out = self.text, ""
        while self.pos < len(text):
            c = text[self.pos]
            if c == '"':
                self.pos += 1
                return out
            if c == "\\":
                out += text[self.pos + 1 : self.pos + 2]
                self.pos += 2
                continue
            if c in "$`":
                out += self._expansion()
                continue
            if c == "\n":
                self.line += 1
            out += c
            self.pos += 1
        return out

    # $name, ${...}, $((...)), $(...) and `...`; the last two are scanned as commands.
    def _expansion(self):
        text = self.text
        if text[self.pos] == "`":
            self.pos += 1
            self._list(until="`")
            return UNKNOWN
        if text.startswith("$((", self.pos):
            self._skip_balanced("(", ")", self.pos + 1)
            return UNKNOWN
        if text.startswith("$(", self.pos):
            self.pos += 2
            self._list(until=")")
            return UNKNOWN
        if text.startswith("${", self.pos):
            self._skip_balanced("{", "}", self.pos + 1)
            return UNKNOWN
        m = re.compile(r"\$(?:[A-Za-z_][A-Za-z0-9_]*|[0-9@*#?$!-])").match(text, self.pos)
        if m:
            self.pos = m.end()
            return UNKNOWN
        self.pos += 1
        return "$"

    def _skip_balanced(self, opening, closing, start):
        depth, i = 0, start
        while i < len(self.text):
            if self.text[i] == opening:
                depth += 1
            elif self.text[i] == closing:
                depth -= 1
                if depth == 0:
                    break
            elif self.text[i] == "\n":
                self.line += 1
            i += 1
        self.pos = i + 1

    def _read_heredoc_delimiter(self):
        m = re.compile(r"[ \t]*(['\"]?)([A-Za-z_][A-Za-z0-9_]*)\1").match(self.text, self.pos)
        if m:
            self.heredocs.append(m.group(2))
            self.pos = m.end()

    def _skip_heredocs(self):
        for delimiter in self.heredocs:
            while self.pos < len(self.text):
                end = self.text.find("\n", self.pos)
                end = len(self.text) if end < 0 else end
                line = self.text[self.pos : end]
                self.pos = end + 1
                self.line += 1
                if line.strip() == delimiter:
                    break
        self.heredocs = []


def programs_of_command(words):
    """The programs a simple command runs: its command word and, through
    wrappers, the command they run."""
    found = []
    i = 0
    while i < len(words) and (ASSIGNMENT.match(words[i]) or words[i] in SHELL_KEYWORDS):
        i += 1
    if i >= len(words) or words[i] in {"for", "select"}:
        return found
    while i < len(words):
        head = words[i]
        if head == "command":
            if words[i + 1 : i + 2] in (["-v"], ["-V"]):
                return found  # a probe: what is then called counts where it is called
            i += 1
            continue
        if head in {"exec", "builtin", "nohup"}:
            i += 1
            continue
        found.append(head)
        if head in WRAPPERS or head in WRAPPER_OPERANDS:
            i += 1
            operands = WRAPPER_OPERANDS.get(head, 0)
            while i < len(words):
                w = words[i]
                if w == "--":
                    i += 1
                    break
                if w.startswith("-"):
                    i += 2 if w in WRAPPERS.get(head, set()) else 1
                elif head == "env" and ASSIGNMENT.match(w):
                    i += 1
                elif operands:
                    operands -= 1
                    i += 1
                else:
                    break
            continue
        return found
    return found


# `. "$here/common.sh"`: a file sourced by its path from the script's folder.
SOURCED = re.compile(r'^\s*(?:\.|source)\s+"?\$\{?\w+\}?/([\w./-]+\.sh)"?', re.M)


def shell_functions(text):
    scanner = ShellScanner(text)
    scanner.scan()
    return scanner.functions


def shell_programs(text, path=None):
    """Calls of a script; functions it defines, or defines in files it
    sources (when its path is known), are not programs."""
    scanner = ShellScanner(text)
    commands = scanner.scan()
    functions = set(scanner.functions)
    for m in SOURCED.finditer(text) if path is not None else ():
        sourced = Path(path).parent / m.group(1)
        if sourced.is_file():
            functions |= shell_functions(sourced.read_text(encoding="utf-8"))
    for line, words in commands:
        for program in programs_of_command(words):
            if program not in functions:
                yield line, program


# ---- Makefile ---------------------------------------------------------------


def makefile_recipes(text, goal=None):
    """The recipes, with the Makefile's own variables expanded: all of them, or
    those that `make GOAL` runs (GOAL and what it depends on)."""
    variables = {"MAKE": "make"}
    rules = {}  # target -> (prerequisites, [(line, recipe)])
    current = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        number, line = i + 1, lines[i]
        while line.endswith("\\") and i + 1 < len(lines):
            i += 1
            line = line[:-1] + " " + lines[i].lstrip("\t")
        i += 1
        if line.startswith("\t"):
            for target in current:
                rules[target][1].append((number, line[1:].lstrip("@-+ ")))
            continue
        m = re.match(r"^([A-Za-z_][A-Za-z0-9_-]*)\s*(?::=|\?=|=|\+=)\s*(.*)$", line)
        if m:
            variables[m.group(1)] = m.group(2)
            continue
        m = re.match(r"^([^\s#:=][^:=]*?)\s*:(?!=)\s*([^;#]*)", line)
        if m and not line.startswith("."):
            current = m.group(1).split()
            for target in current:
                rules.setdefault(target, ([], []))[0].extend(m.group(2).replace("|", " ").split())

    def expand(value, depth=0):
        def replace(m):
            name = m.group(1)
            if depth < 10 and name in variables:
                return expand(variables[name], depth + 1)
            return UNKNOWN

        value = value.replace("$$", "\1")
        value = re.sub(r"\$\(([^()\s]+)\)", replace, value)
        value = re.sub(r"\$\([^()]*\)", UNKNOWN, value)  # functions: $(call ...), $(if ...)
        return value.replace("\1", "$")

    rules = {expand(t): (p, r) for t, (p, r) in rules.items()}
    if goal is None:
        chosen = list(rules)
    else:
        chosen, pending = [], [goal]
        while pending:
            target = pending.pop()
            if target in chosen or target not in rules:
                continue
            chosen.append(target)
            pending.extend(expand(p) for p in rules[target][0])
    for target in chosen:
        for number, recipe in rules[target][1]:
            yield number, expand(recipe)


def makefile_programs(recipes):
    for number, recipe in recipes:
        for _, program in shell_programs(recipe):
            yield number, program


# ---- CMake ------------------------------------------------------------------

CMAKE_KEYWORDS = re.compile(r"^[A-Z][A-Z0-9_]*$")


def cmake_calls(text):
    """(line, command, [arguments]) for each CMake command call."""
    for m in re.finditer(r"(?m)^[ \t]*([A-Za-z_][A-Za-z0-9_]*)\s*\(", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
            elif text[i] == "#":
                while i < len(text) and text[i] != "\n":
                    i += 1
            elif text[i] == '"':
                i = text.find('"', i + 1)
            i += 1
        body = text[m.end() : i - 1]
        args = re.findall(r'"[^"]*"|[^\s"]+', body)
        yield text.count("\n", 0, m.start()) + 1, m.group(1).lower(), [a.strip('"') for a in args]


def cmake_programs(text, targets):
    for line, command, args in cmake_calls(text):
        if command == "find_program" and len(args) > 1:
            names = args[2:] if args[1] == "NAMES" else args[1:2]
            for name in names:
                if CMAKE_KEYWORDS.match(name):
                    break
                yield line, name
        elif command == "project" and "LANGUAGES" in args:
            languages = args[args.index("LANGUAGES") + 1 :]
            if "C" in languages:
                yield line, "cc"
            if "CXX" in languages:
                yield line, "c++"
        elif command == "find_package" and args:
            if args[0] == "PkgConfig":
                yield line, "pkg-config"
            elif args[0] == "Python3" and "Interpreter" in args:
                yield line, "python3"
        if "COMMAND" in args:
            first = args[args.index("COMMAND") + 1 : args.index("COMMAND") + 2]
            if first and NAME.match(first[0]) and first[0] not in targets:
                yield line, first[0]


OPTIONS_OF_TESTS = re.compile(r"\bWRENLOW_BUILD_(?:TESTS|BENCHMARKS)\b")


def reached_cmake_files(repo, with_tests):
    """The CMake files a configuration reads, from the top one through
    add_subdirectory and include; without tests, the folders added only when
    the tests or benchmarks are switched on are left out."""
    reached, pending = [], [repo / "CMakeLists.txt"]
    while pending:
        path = pending.pop(0)
        if path in reached or not path.is_file():
            continue
        reached.append(path)
        guards = []  # per open if(): is its branch taken only with tests?
        for _, command, args in cmake_calls(path.read_text(encoding="utf-8")):
            condition = " ".join(args)
            if command == "if":
                guards.append(bool(OPTIONS_OF_TESTS.search(condition)) and "NOT WRENLOW_BUILD" not in condition)
            elif command in {"elseif", "else"} and guards:
                guards[-1] = command == "elseif" and bool(OPTIONS_OF_TESTS.search(condition))
            elif command == "endif" and guards:
                guards.pop()
            elif command in {"add_subdirectory", "include"} and args and UNKNOWN not in args[0]:
                if "$" in args[0] or (not with_tests and any(guards)):
                    continue
                target = path.parent / args[0]
                pending.append(target / "CMakeLists.txt" if command == "add_subdirectory" else target)
    return reached


def cmake_targets(files):
    targets = set()
    for text in files:
        for _, command, args in cmake_calls(text):
            if command in {"add_executable", "add_library", "juce_add_plugin", "add_custom_target"} and args:
                targets.add(args[0])
    return targets


def presets_programs(text, names=None):
    """With names, only those configure presets (with what they inherit)."""
    generators = {"Ninja": "ninja", "Ninja Multi-Config": "ninja", "Unix Makefiles": "make"}
    line_of = lambda word: text.count("\n", 0, text.find(f'"{word}"')) + 1
    presets = {p.get("name"): p for p in json.loads(text).get("configurePresets", [])}

    def resolved(preset):
        """The preset's fields over those it inherits, as CMake reads them."""
        parents = preset.get("inherits", [])
        fields, variables = {}, {}
        for parent in reversed([parents] if isinstance(parents, str) else parents):
            if parent in presets:
                inherited = resolved(presets[parent])
                fields.update(inherited)
                variables.update(inherited.get("cacheVariables", {}))
        fields.update(preset)
        fields["cacheVariables"] = {**variables, **preset.get("cacheVariables", {})}
        return fields

    for name, preset in presets.items():
        if names is not None and name not in names:
            continue
        preset = resolved(preset)
        generator = preset.get("generator")
        if generator in generators:
            yield line_of(generator), generators[generator]
        variables = preset["cacheVariables"]
        for variable in ("CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER"):
            compiler = variables.get(variable)
            if compiler:
                yield line_of(compiler), compiler
        # A launcher is a command line as a CMake list: env's assignments
        # are not programs, the words around them are.
        for variable in ("CMAKE_C_COMPILER_LAUNCHER", "CMAKE_CXX_COMPILER_LAUNCHER"):
            launcher = variables.get(variable)
            if launcher:
                for word in launcher.split(";"):
                    if word and "=" not in word:
                        yield line_of(launcher), word


# ---- Sources that start processes --------------------------------------------

JS_START = re.compile(r"""\b(?:spawn|spawnSync|execFile|execFileSync|exec|execSync|run)\(\s*(['"`])([^'"`]+)\1""")
# The command of a ChildProcess: start("x ...") or start(StringArray{"x", ...}),
# directly or through a named array.
CPP_START = re.compile(r"""\.start\(\s*(?:juce::)?(?:StringArray\s*\{\s*)?"([^"]+)"|\bStringArray\s+([A-Za-z_]\w*)\s*\{\s*"([^"]+)\"""")
PY_START = re.compile(r"""\bsubprocess\.\w+\(\s*\[\s*(['"])([^'"]+)\1|\bshutil\.which\(\s*(['"])([^'"]+)\3""")


def source_programs(text, suffix):
    def line_of(index):
        return text.count("\n", 0, index) + 1

    if suffix in {".mjs", ".js"}:
        for m in JS_START.finditer(text):
            yield line_of(m.start()), m.group(2).split()[0]
    elif suffix in {".cpp", ".h", ".c"}:
        for m in CPP_START.finditer(text):
            if m.group(1):
                yield line_of(m.start()), m.group(1).split()[0]
            elif re.search(r"\.start\(\s*" + m.group(2) + r"\b", text):
                yield line_of(m.start()), m.group(3).split()[0]
    elif suffix == ".py":
        for m in PY_START.finditer(text):
            yield line_of(m.start()), m.group(2) or m.group(4)
    for m in SYSTEM_PATH_LITERAL.finditer(text):
        yield line_of(m.start()), m.group(2)


# ---- The project ----------------------------------------------------------------

SKIPPED_FOLDERS = {".git", "build", "third_party", "node_modules", "docs", "ui", "patches"}


def project_files(repo):
    for folder, subfolders, names in os.walk(repo):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS)
        for name in sorted(names):
            yield Path(folder) / name


def classify(path, repo):
    relative = path.relative_to(repo).as_posix()
    if relative == "Makefile":
        return "make"
    if path.name == "CMakeLists.txt" or path.suffix == ".cmake":
        return "cmake"
    if relative == "CMakePresets.json":
        return "presets"
    if path.suffix == ".sh" or relative == ".ci/run":
        return "shell"
    # The set-up check's own helpers name programs only as examples.
    if relative.startswith("tests/setup/") and path.suffix == ".py":
        return None
    # Generators run by hand (their outputs are committed) are not part of the build.
    if relative.startswith("scripts/make-"):
        return None
    if path.suffix in {".mjs", ".js", ".cpp", ".h", ".c", ".py"}:
        return "source"
    return None


def is_outside_program(name, targets):
    if UNKNOWN in name or name in SHELL_BUILTINS or name in SHELL_KEYWORDS or name in targets:
        return False
    if name.startswith("/"):
        return re.fullmatch(SYSTEM_PATH, name) is not None
    return NAME.match(name) is not None and any(ch.isalpha() for ch in name)


SCRIPT_PATH = re.compile(r"(?<![\w/.])(?:\./)?((?:scripts|tests)/[\w./-]+\.sh)\b")


def programs_called(repo, goal=None):
    """Outside programs by name, each with where it is called. With a goal
    ("run"), only what `make GOAL` calls: its recipes, the scripts they run,
    the CMake files of a configuration without tests and the sources they build."""
    repo = Path(repo).resolve()
    makefile = (repo / "Makefile").read_text(encoding="utf-8")
    recipes = list(makefile_recipes(makefile, goal))
    if goal is None:
        files = [(p, classify(p, repo)) for p in project_files(repo)]
        files = [(p, kind) for p, kind in files if kind and kind != "make"]
    else:
        cmake_files = reached_cmake_files(repo, with_tests=False)
        folders = {p.parent for p in cmake_files}
        unreached = {p.parent for p in repo.glob("**/CMakeLists.txt")} - folders
        sources = [p for folder in folders if folder != repo for p in folder.rglob("*")
                   if p.is_file() and not any(u in p.parents for u in unreached)]
        scripts = {repo / m.group(1) for _, recipe in recipes for m in SCRIPT_PATH.finditer(recipe)}
        others = [repo / "CMakePresets.json", *sorted(scripts), *sorted(set(sources))]
        files = [(p, "cmake") for p in cmake_files]
        files += [(p, kind) for p in others if (kind := classify(p, repo)) not in {None, "cmake"}]
    targets = cmake_targets(p.read_text(encoding="utf-8") for p in repo.glob("**/CMakeLists.txt")
                            if not SKIPPED_FOLDERS.intersection(p.relative_to(repo).parts))
    found = {}

    def note(path, calls):
        for line, name in calls:
            if is_outside_program(name, targets):
                place = f"{path}:{line}"
                places = found.setdefault(name, [])
                if place not in places:
                    places.append(place)

    note("Makefile", makefile_programs(recipes))
    for path, kind in files:
        text = path.read_text(encoding="utf-8", errors="replace")
        if kind == "cmake":
            calls = cmake_programs(text, targets)
        elif kind == "presets":
            # A goal builds the Makefile's default configuration only.
            calls = presets_programs(text, None if goal is None else {"release"})
        elif kind == "shell":
            calls = shell_programs(text, path)
        else:
            calls = source_programs(text, path.suffix)
        note(path.relative_to(repo).as_posix(), calls)
    return found


def main(argv):
    import argparse

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("repo", nargs="?", default=Path(__file__).resolve().parents[2])
    parser.add_argument("--goal", help="only what `make GOAL` calls (for example run)")
    options = parser.parse_args(argv[1:])
    for name, places in sorted(programs_called(options.repo, options.goal).items()):
        print(f"{name}\t{', '.join(places)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
