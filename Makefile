# Wrenlow: one-command set-up, build, run and test.
#   make run     install what building and running need, build, launch the standalone app
#   make test    install what the tests need as well, build everything, run every test:
#                the set-up check in a clean Debian root alongside all the rest,
#                the release tree and its CTest tests (the sanitizer trees build
#                alongside them, at the lowest priority), then test-asan with
#                test-unit, test-tsan and test-fuzz beside it; it prints how long
#                each stage took
#   make test-unit  the unit-test programs (processor, state, presets, messaging) in the
#                sanitizer tree, where assertions and JUCE's leak detector are on
#   make test-tsan  build the state and messaging tests with ThreadSanitizer and run them
#   make test-asan  build the editor tests with AddressSanitizer and run them
#   make test-fuzz  run each fuzzer briefly on its corpus (part of make test)
#   make fuzz    run each fuzzer for FUZZ_SECONDS (default 600; FUZZ_SECONDS=1800 for a long run)
#   make bench   build and run the benchmarks: the engine's CPU; CPU, wake-ups and memory
#                with the window closed, open and in two windows; open-to-paint; each
#                beside Debian's stereo delays (about fifteen minutes)
#   make package build the Debian package (system-wide: /usr/lib/vst3, /usr/lib/lv2,
#                /usr/bin) and a portable .tar.gz, each with its debug symbols apart,
#                into build/release/packages (scripts/build-packages.sh)
#   make install put the VST3 in ~/.vst3, the LV2 in ~/.lv2, programs in ~/.local/bin,
#                their man pages, desktop entry and icon in ~/.local/share
#
# DEPS=manual skips installing Debian packages (for systems other than Debian 12,
# where scripts/install-deps.sh names what to install by hand).
#
# Every tree compiles through ccache (CMakePresets.json), whose cache lives
# outside the clone (~/.cache/ccache), so a new clone on the same machine
# reuses what was compiled before. CCACHE_DISABLE=1 in the environment
# switches it off.

PRESET  ?= release
DEPS    ?= auto
BUILD   := build/$(PRESET)
PREFIX  ?= $(HOME)/.local
STANDALONE := $(BUILD)/source/Wrenlow_artefacts/RelWithDebInfo/Standalone/Wrenlow

# JUCE's LV2 step opens the editor while building, which needs an X display;
# a private Xvfb is used whether or not a desktop is running, one per command,
# each on a display of its own even when two start at once.
XVFB := scripts/with-xvfb.sh

# A second tree built with ThreadSanitizer. It holds two programs: the state
# tests, whose race test has the host's save/restore and the preset library
# run at once, and the messaging tests, where other threads give the plug-ins'
# message thread work while it sleeps; building anything more would compile
# JUCE twice over for nothing.
TSAN_BUILD := build/tsan
TSAN_TESTS := $(TSAN_BUILD)/tests/state/wrenlow-state-tests $(TSAN_BUILD)/tests/messaging/wrenlow-messaging-tests

# A third tree, built by clang with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer, as a debug build at -O1: JUCE's assertions and
# leak detector are on. It holds the unit-test programs (processor, state,
# presets, messaging: their tests fail on any assertion or leak JUCE reports,
# tests/CMakeLists.txt), the editor tests (opening and closing the web-view
# editor again and again, the dialogs) and the libFuzzer targets for what the
# plug-in reads from outside. One tree for all of them compiles JUCE once.
ASAN_BUILD := build/asan
ASAN_TESTS := $(ASAN_BUILD)/tests/editor/wrenlow-editor-tests
# intercept_tls_get_addr=0: the leak checker's own record of dynamic TLS (the
# blocks of libraries opened at run time, WebKitGTK's among them) takes the
# glibc of Debian 12 for an old one whenever a block happens to sit at a
# certain offset in its page, and the check then crashes at exit ("Tracer
# caught signal 11"), depending only on where the linker put things. Static
# TLS and everything else is still scanned.
ASAN_ENV := ASAN_OPTIONS="detect_leaks=1 intercept_tls_get_addr=0 $(ASAN_OPTIONS)" \
  UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 $(UBSAN_OPTIONS)"
FUZZERS := state-blob preset-text preset-file
FUZZ_SECONDS ?= 600
CTEST_JOBS ?= $(shell nproc)

.PHONY: all deps test-deps bench-deps package-deps configure configure-tests build run package test release-build test-release test-clean-root test-unit test-tsan tsan-build test-asan asan-build test-fuzz fuzz bench install clean

all: build

# What each command installs: building and running need the toolchain and
# JUCE's libraries; the tests add their libraries, tools, node and browsers.
deps:
	@DEPS=$(DEPS) scripts/install-deps.sh build
	@scripts/fetch-juce.sh

test-deps:
	@DEPS=$(DEPS) scripts/install-deps.sh test
	@scripts/fetch-juce.sh
	@scripts/install-page-deps.sh

bench-deps:
	@DEPS=$(DEPS) scripts/install-deps.sh bench
	@scripts/fetch-juce.sh

package-deps:
	@DEPS=$(DEPS) scripts/install-deps.sh build package

# One build tree serves both: `make run` configures it without the tests and
# benchmarks (whose libraries it has not installed), `make test` switches them
# on. Switching reconfigures the same tree and rebuilds nothing already built.
configured = [ -f $(BUILD)/build.ninja ] && [ $(BUILD)/build.ninja -nt CMakePresets.json ]
with-tests = grep -qx 'WRENLOW_BUILD_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt \
	&& grep -qx 'WRENLOW_BUILD_BENCHMARKS:BOOL=ON' $(BUILD)/CMakeCache.txt

configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake --preset $(PRESET) -DWRENLOW_BUILD_TESTS=OFF -DWRENLOW_BUILD_BENCHMARKS=OFF; \
	elif ! { $(configured); }; then cmake --preset $(PRESET); fi

configure-tests: test-deps
	@{ $(configured) && $(with-tests); } || \
	  cmake --preset $(PRESET) -DWRENLOW_BUILD_TESTS=ON -DWRENLOW_BUILD_BENCHMARKS=ON

build: configure
	$(XVFB) cmake --build $(BUILD)

run: build
	$(STANDALONE)

# From the release tree as it is configured (with or without the tests): only
# the plug-ins and programs are built for it.
package: configure package-deps
	$(XVFB) cmake --build $(BUILD) --target wrenlow-packages

# Stage by stage, each timed (scripts/timed-stages.sh); the first that fails
# ends the run, and the times so far are printed either way. The clean-root
# check ("&&") runs from the start to the end on its own: it needs only the
# sources and spends much of its time downloading and unpacking, and on two
# cores it would otherwise hold one of CTest's two slots for a quarter of an
# hour. Stages marked "&" run in the background: the sanitizer trees compile, at the lowest CPU
# priority, while the release tree's tests run, which leave cores idle while
# they wait on windows, browsers and hosts; and the unit, ThreadSanitizer and
# fuzz runs share the cores with the sanitizer tree's editor tests, as the
# release tree's unit tests share them with its editor tests. The sanitizer
# trees discover their tests when they run (their presets' discovery mode),
# so nothing in their build runs a program against a deadline.
test: configure-tests
	@scripts/timed-stages.sh \
	  "&&clean root" "$(MAKE) --no-print-directory test-clean-root" \
	  "release build" "$(MAKE) --no-print-directory release-build" \
	  "&sanitizer builds" "nice -n 19 $(MAKE) --no-print-directory asan-build tsan-build" \
	  "CTest (release)" "$(MAKE) --no-print-directory test-release CTEST_EXCLUDE_LABEL=clean-root" \
	  "&unit (assertions, leaks)" "$(MAKE) --no-print-directory test-unit" \
	  "&ThreadSanitizer" "$(MAKE) --no-print-directory test-tsan" \
	  "&fuzz" "$(MAKE) --no-print-directory test-fuzz" \
	  "AddressSanitizer" "$(MAKE) --no-print-directory test-asan"

release-build: configure-tests
	$(XVFB) cmake --build $(BUILD)
	$(XVFB) cmake --build $(BUILD) --target wrenlow-packages

# Independent tests run side by side, as many as there are cores; those that
# use the screen hold CTest's "screen" resource lock, those that need the
# machine to themselves are RUN_SERIAL.
test-release: release-build
	$(XVFB) ctest --preset $(PRESET) -j $(CTEST_JOBS) $(if $(CTEST_EXCLUDE_LABEL),-LE $(CTEST_EXCLUDE_LABEL))

# The set-up tried in a minimal Debian 12 root (tests/setup/clean_debian_root.sh,
# also a CTest test). It needs only the sources, so make test starts it first and
# lets it download and install alongside the build and the other tests; it
# skips, saying why, where it cannot run or when its inputs passed here before.
test-clean-root:
	@status=0; tests/setup/clean_debian_root.sh "$(CURDIR)" || status=$$?; \
	  [ $$status -eq 0 ] || [ $$status -eq 77 ]

$(TSAN_BUILD)/build.ninja: CMakePresets.json | test-deps
	cmake --preset tsan

tsan-build: test-deps $(TSAN_BUILD)/build.ninja
	cmake --build --preset tsan

# The first report fails the run (exit code 66).
test-tsan: tsan-build
	@for t in $(TSAN_TESTS); do \
	  echo "$$t"; \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(TSAN_OPTIONS)" $(XVFB) $$t || exit 1; \
	done

# --fresh: a tree configured before for another compiler starts over.
$(ASAN_BUILD)/build.ninja: CMakePresets.json | test-deps
	cmake --preset asan --fresh

asan-build: test-deps $(ASAN_BUILD)/build.ninja
	cmake --build --preset asan

test-unit: asan-build
	$(ASAN_ENV) $(XVFB) ctest --preset unit -j $(CTEST_JOBS)

test-asan: asan-build
	$(ASAN_ENV) WRENLOW_TEST_ARTIFACTS=$(ASAN_BUILD)/test-artifacts $(XVFB) $(ASAN_TESTS)

# Each fuzzer replays its corpus, then fuzzes for a few seconds.
test-fuzz: asan-build
	ctest --test-dir $(ASAN_BUILD) -L fuzz --output-on-failure -j $(CTEST_JOBS)

# Findings land in build/asan/fuzz/work/findings; the corpus grows in .../corpus.
fuzz: asan-build
	@for f in $(FUZZERS); do \
	  fuzz/run-fuzzer.sh $(ASAN_BUILD)/fuzz/wrenlow-fuzz-$$f $$f $(ASAN_BUILD)/fuzz/work $(FUZZ_SECONDS) || exit 1; \
	done

bench: bench-deps configure-tests
	$(XVFB) cmake --build $(BUILD)
	$(BUILD)/bench/wrenlow-bench
	$(BUILD)/tools/lv2-host/wrenlow-lv2-bench
	python3 bench/window/measure_windows.py $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build
