# Entry points: `make demo` shows the shell, `make check` builds and runs every test, `make bench`
# runs the benchmarks (as root; BENCH_MODE=full for the long run) and prints one table.
BUILD ?= build
CMAKE_FLAGS ?=
# make demo DEMO_FLAGS=--error-page shows the built-in error page (app server down at start).
DEMO_FLAGS ?=
BENCH_MODE ?= short
# Under sudo, configuring and building run as the user who ran it, so the tree stays theirs.
AS_USER = scripts/as-invoking-user.sh
FORMAT_SOURCES = scripts/format-sources.sh

.PHONY: deps configure build check check-fast format bench demo run package clean package-win

deps:
	@scripts/install-deps.sh

configure: deps
	$(AS_USER) cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMIREL_TESTS=ON -DMIREL_BENCH=ON -DMIREL_DEMO=ON $(CMAKE_FLAGS)

build: configure
	$(AS_USER) cmake --build $(BUILD)

check: build
	scripts/check.sh $(BUILD)

# The everyday loop: format, unit tests and the neutral stage, without end-to-end tests,
# sanitizers, fuzzing or the Windows stage.
check-fast: build
	MIREL_CHECK_FAST=1 scripts/check.sh $(BUILD)

# Formats every C, C++ and Objective-C file in place, as the format check wants them.
format:
	$(FORMAT_SOURCES) | xargs clang-format-14 -i

# The Windows installer and portable zip, cross-built into $(BUILD_WIN)/package; signed when
# MIREL_SIGN_CERT and MIREL_SIGN_KEY name a certificate and key (see docs/windows.md).
BUILD_WIN ?= build-win
package-win:
	scripts/platform/win32/check.sh --package-only $(BUILD_WIN)

bench: build
	bench/run_all.sh $(BUILD) $(BENCH_MODE)

# Only what the demo needs: its packages, the shell and its sign-in parts (a new build folder is configured
# without tests or benchmarks; an existing one keeps its settings).
demo:
	@scripts/install-deps.sh --demo
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  set -x; $(AS_USER) cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DMIREL_TESTS=OFF -DMIREL_BENCH=OFF -DMIREL_DEMO=ON $(CMAKE_FLAGS); \
	elif [ -n "$(CMAKE_FLAGS)" ]; then \
	  set -x; $(AS_USER) cmake -S . -B $(BUILD) $(CMAKE_FLAGS); \
	fi
	$(AS_USER) cmake --build $(BUILD) --target demo
	demo/run-demo.sh $(DEMO_FLAGS) $(BUILD)

# The placeholder origin (under .example) serves nothing, so the window can only show its error page.
run: build
	@origin=$$(sed -n 's/^MIREL_APP_ORIGIN:[A-Z]*=//p' $(BUILD)/CMakeCache.txt); \
	case "$$origin" in *.example) echo "run: $$origin is a placeholder, so the window shows its error page; build for your app: make run CMAKE_FLAGS='-DMIREL_APP_ORIGIN=https://app.example.org -DMIREL_IDP_HOST_SUFFIX=idp.example.org' (README, Run it against your app)" ;; esac
	$(AS_USER) ./$(BUILD)/mirel

# The Debian package, in $(BUILD)/package.
package: build
	$(AS_USER) cpack --config $(BUILD)/CPackConfig.cmake -G DEB -B $(BUILD)/package
	@deb=$$(ls -t $(BUILD)/package/*.deb | head -n 1); \
	echo "package: $$deb (install it with: sudo apt install ./$$deb)"

clean:
	rm -rf build build-*
