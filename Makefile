# Entry points: `make demo` shows the shell, `make check` builds and runs every test, `make bench`
# runs the benchmarks (as root; BENCH_MODE=full for the long run) and prints one table.
BUILD ?= build
CMAKE_FLAGS ?=
# make demo DEMO_FLAGS=--error-page shows the built-in error page (app server down at start).
DEMO_FLAGS ?=
BENCH_MODE ?= short

.PHONY: deps configure build check check-fast bench demo run clean package-win

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

check: build
	scripts/check.sh $(BUILD)

# The everyday loop: format, unit tests and the neutral stage, without end-to-end tests,
# sanitizers, fuzzing or the Windows stage.
check-fast: build
	MIREL_CHECK_FAST=1 scripts/check.sh $(BUILD)

# The Windows installer and portable zip, cross-built into $(BUILD_WIN)/package; signed when
# MIREL_SIGN_CERT and MIREL_SIGN_KEY name a certificate and key (see README, Windows build).
BUILD_WIN ?= build-win
package-win:
	scripts/check-win.sh --package-only $(BUILD_WIN)

bench: build
	bench/run_all.sh $(BUILD) $(BENCH_MODE)

demo: build
	demo/run-demo.sh $(DEMO_FLAGS) $(BUILD)

run: build
	./$(BUILD)/mirel

clean:
	rm -rf build build-*
