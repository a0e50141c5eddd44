#!/usr/bin/env python3
"""What programs_called.py reads as a call of an outside program, and what not."""

import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import programs_called as pc  # noqa: E402

REPO = Path(__file__).resolve().parents[2]


def shell(text):
    return sorted({name for _, name in pc.shell_programs(textwrap.dedent(text))
                   if pc.is_outside_program(name, set())})


class ShellCommands(unittest.TestCase):
    CASES = [
        ("lists and pipelines", "X=1 cmake --build b | grep y && ninja; tar x || false\n",
         ["cmake", "grep", "ninja", "tar"]),
        ("command substitutions, nested in quotes", 'v=$(dirname "$(readlink -f "$0")")\necho "`uname`"\n',
         ["dirname", "readlink", "uname"]),
        ("array elements are not commands", "packages=(\n  build-essential\n  # tools\n  nodejs npm\n)\nsort\n",
         ["sort"]),
        ("case patterns are not commands", 'case "$v" in\n  8.*) apt-get update ;;\n  *) exit 1 ;;\nesac\n',
         ["apt-get"]),
        ("heredoc bodies are not commands", "cat <<EOF\nnpm install\nEOF\nsed -n p\n", ["cat", "sed"]),
        ("quoted heredoc delimiters too", "cat >f <<'IN'\nnpm install\nIN\nhead f\n", ["cat", "head"]),
        ("functions defined here are not programs", "f() {\n  curl -s x\n}\nf\n", ["curl"]),
        ("wrappers: the program they run counts too",
         'xvfb-run -a -s "-screen 0 1x1x24" ctest --preset x\nenv -i A=b /usr/bin/chromium --x\n'
         "timeout 5 node t.mjs\nchroot /r apt-get update\nexec sudo \"$0\"\n",
         ["/usr/bin/chromium", "apt-get", "chroot", "ctest", "env", "node", "sudo", "timeout", "xvfb-run"]),
        ("a probe is not a call", "command -v npm >/dev/null || exit 1\n", []),
        ("loops and conditions", 'for p in a b; do touch "$p"; done\nif [ -f x ]; then rm x; fi\n',
         ["rm", "touch"]),
        ("the project's own files, variables and redirection targets are not programs",
         '"$root/scripts/x.sh" a\n./build/tool\n$CC -c x.c\necho hi > out 2>&1\nprintf x >>log\n', []),
        ("line continuations and comments", "apt-get install \\\n  -y cmake # then ninja\n", ["apt-get"]),
    ]

    def test_cases(self):
        for name, text, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(shell(text), expected)

    def test_each_call_is_placed_on_its_own_line(self):
        text = "# a comment\nsort x \\\n  -u\nv=$(\n  uname)\n\ncat <<EOF\nbody\nEOF\nhead -1; tail -1\n"
        self.assertEqual(list(pc.shell_programs(text)),
                         [(2, "sort"), (5, "uname"), (7, "cat"), (10, "head"), (10, "tail")])

    def test_functions_of_a_sourced_file_are_not_programs(self):
        with tempfile.TemporaryDirectory() as folder:
            Path(folder, "common.sh").write_text("say() { echo \"$*\"; }\n")
            script = Path(folder, "check.sh")
            script.write_text('here=$(dirname "$0")\n. "$here/common.sh"\nsay hi\nsort x\n')
            names = {name for _, name in pc.shell_programs(script.read_text(), script)}
            self.assertEqual(names & {"say", "sort"}, {"sort"})


class Makefiles(unittest.TestCase):
    MAKEFILE = textwrap.dedent("""\
        XVFB := xvfb-run -a
        BUILD ?= build/x
        all: a
        a: b | c
        \t$(XVFB) cmake --build $(BUILD)
        b:
        \t@DEPS=$(DEPS) scripts/s.sh build
        \t@$(BUILD)/own-program
        c:
        \tninja -C x \\
        \t  && strip y
        d:
        \tnode t.mjs
        """)

    def programs(self, goal):
        return sorted({n for _, n in pc.makefile_programs(pc.makefile_recipes(self.MAKEFILE, goal))
                       if pc.is_outside_program(n, set())})

    def test_a_goal_takes_its_prerequisites_recipes_only(self):
        self.assertEqual(self.programs("a"), ["cmake", "ninja", "strip", "xvfb-run"])

    def test_without_a_goal_every_recipe(self):
        self.assertEqual(self.programs(None), ["cmake", "ninja", "node", "strip", "xvfb-run"])


class Presets(unittest.TestCase):
    PRESETS = """{"version": 6, "configurePresets": [
      {"name": "base", "hidden": true, "generator": "Ninja",
       "cacheVariables": {"CMAKE_CXX_COMPILER_LAUNCHER": "env;CCACHE_BASEDIR=/x;ccache"}},
      {"name": "release", "inherits": "base"},
      {"name": "asan", "inherits": ["base"], "cacheVariables": {"CMAKE_CXX_COMPILER": "clang++-14"}}
    ]}"""

    def programs(self, names=None):
        return sorted({n for _, n in pc.presets_programs(self.PRESETS, names)})

    def test_inherited_generator_and_launcher(self):
        self.assertEqual(self.programs({"release"}), ["ccache", "env", "ninja"])
        self.assertEqual(self.programs(), ["ccache", "clang++-14", "env", "ninja"])


class CMakeAndSources(unittest.TestCase):
    def test_cmake(self):
        text = textwrap.dedent("""\
            project(P VERSION 1 LANGUAGES C CXX)
            find_package(PkgConfig REQUIRED)
            find_package(Python3 COMPONENTS Interpreter)
            find_program(A NAMES lv2apply jalv REQUIRED)
            find_program(B node)
            add_executable(mine main.cpp)
            add_test(NAME t1 COMMAND mine --x)
            add_test(NAME t2 COMMAND Python3::Interpreter x.py)
            add_test(NAME t3 COMMAND "${B}" --test)
            add_test(NAME t4 COMMAND xdotool key)
            """)
        targets = pc.cmake_targets([text])
        found = sorted({n for _, n in pc.cmake_programs(text, targets)})
        self.assertEqual(found, ["c++", "cc", "jalv", "lv2apply", "node", "pkg-config", "python3", "xdotool"])

    SOURCES = [
        ("JavaScript", ".mjs",
         "const x = '/usr/bin/chromium';\nspawn('Xvfb', ['-displayfd']);\nawait run('import', ['-window']);\n"
         "spawn(command, args);\nconst url = 'http://localhost/usr/bin/no';\n",
         ["/usr/bin/chromium", "Xvfb", "import"]),
        ("C++", ".cpp",
         'p.start(juce::StringArray{"xdotool", "key"});\nq.start("localedef -i fr_FR");\n'
         'juce::StringArray names{"alpha", "beta"};\njuce::StringArray cmd{"setpriv"};\nr.start(cmd);\n'
         'const juce::File env("/usr/bin/env");\nconst char* path = "/usr/local/lib/lv2:/usr/lib/lv2";\n',
         ["/usr/bin/env", "localedef", "setpriv", "xdotool"]),
        ("Python", ".py",
         'subprocess.run(["lv2apply", "-i", x])\nsubprocess.run(command)\nshutil.which("sox")\n',
         ["lv2apply", "sox"]),
    ]

    def test_sources(self):
        for name, suffix, text, expected in self.SOURCES:
            with self.subTest(name):
                found = sorted({n for _, n in pc.source_programs(text, suffix) if pc.is_outside_program(n, set())})
                self.assertEqual(found, expected)

    def test_folders_added_only_with_tests_are_left_out_without_them(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            files = {
                "CMakeLists.txt": "project(P LANGUAGES CXX)\nadd_subdirectory(app)\n"
                                  "if(WRENLOW_BUILD_TESTS)\n  add_subdirectory(tests)\nelse()\n"
                                  "  add_subdirectory(notests)\nendif()\n",
                "app/CMakeLists.txt": "if(NOT APPLE AND (WRENLOW_BUILD_TESTS OR WRENLOW_BUILD_BENCHMARKS))\n"
                                      "  add_subdirectory(host)\nendif()\n",
                "app/host/CMakeLists.txt": "",
                "tests/CMakeLists.txt": "",
                "notests/CMakeLists.txt": "",
            }
            for name, text in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
            reached = lambda with_tests: sorted(  # noqa: E731
                p.relative_to(root).as_posix() for p in pc.reached_cmake_files(root, with_tests))
            self.assertEqual(reached(False), ["CMakeLists.txt", "app/CMakeLists.txt", "notests/CMakeLists.txt"])
            self.assertEqual(reached(True), sorted(files))


class ThisProject(unittest.TestCase):
    """The scan of the real tree finds what the set-up must provide."""

    def test_everything_the_tests_call(self):
        found = pc.programs_called(REPO)
        for name in ["npm", "node", "cmake", "ninja", "c++", "setsid", "dpkg-source", "Xvfb",
                     "WebKitWebDriver", "/usr/bin/chromium", "xdotool", "import", "localedef", "python3",
                     "ccache"]:
            self.assertIn(name, found)
        self.assertIn("scripts/install-page-deps.sh", " ".join(found["npm"]))

    def test_make_run_needs_no_test_tools(self):
        found = pc.programs_called(REPO, goal="run")
        # The build's LV2 step needs a display: Xvfb, started by scripts/with-xvfb.sh.
        for name in ["cmake", "ninja", "ccache", "c++", "Xvfb", "dpkg-source", "apt-get"]:
            self.assertIn(name, found)
        for name in ["npm", "node", "/usr/bin/chromium", "xdotool", "lv2apply", "debootstrap"]:
            self.assertNotIn(name, found)


if __name__ == "__main__":
    unittest.main()
