# Wrenlow: one-command set-up, build, run and test.
#   make run     install what is missing, build, launch the standalone app
#   make test    install what is missing, build, run every test (then test-tsan)
#   make test-tsan  build the state tests with ThreadSanitizer and run them
#   make test-asan  build the editor tests with AddressSanitizer and run them
#   make bench   build and run the benchmarks
#   make install put the VST3 in ~/.vst3, the LV2 in ~/.lv2, programs in ~/.local/bin

PRESET  ?= release
BUILD   := build/$(PRESET)
PREFIX  ?= $(HOME)/.local
STANDALONE := $(BUILD)/source/Wrenlow_artefacts/RelWithDebInfo/Standalone/Wrenlow

# JUCE's LV2 step opens the editor while building, which needs an X display;
# a private Xvfb is used whether or not a desktop is running.
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

# A second tree built with ThreadSanitizer. It holds one program, the state
# tests, whose race test has the host's save/restore and the preset library
# run at once; building anything more would compile JUCE twice over for nothing.
TSAN_BUILD := build/tsan
TSAN_TESTS := $(TSAN_BUILD)/tests/state/wrenlow-state-tests

# A third tree built with AddressSanitizer (leaks included), for the editor
# tests: opening and closing the web-view editor again and again, the dialogs.
ASAN_BUILD := build/asan
ASAN_TESTS := $(ASAN_BUILD)/tests/editor/wrenlow-editor-tests

.PHONY: all deps configure build run test test-tsan test-asan bench install clean

all: build

deps:
	@scripts/install-deps.sh
	@scripts/fetch-juce.sh
	@scripts/install-page-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | deps
	cmake --preset $(PRESET)

configure: deps $(BUILD)/build.ninja

build: configure
	$(XVFB) cmake --build $(BUILD)

run: build
	$(STANDALONE)

test: build
	$(XVFB) ctest --preset $(PRESET)
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-asan

$(TSAN_BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | deps
	cmake --preset tsan

# The first report fails the run (exit code 66).
test-tsan: deps $(TSAN_BUILD)/build.ninja
	$(XVFB) cmake --build --preset tsan
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(TSAN_OPTIONS)" $(XVFB) $(TSAN_TESTS)

$(ASAN_BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | deps
	cmake --preset asan

test-asan: deps $(ASAN_BUILD)/build.ninja
	$(XVFB) cmake --build --preset asan
	ASAN_OPTIONS="detect_leaks=1 $(ASAN_OPTIONS)" $(XVFB) $(ASAN_TESTS)

bench: build
	$(BUILD)/bench/wrenlow-bench
	$(BUILD)/tools/lv2-host/wrenlow-lv2-bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build
