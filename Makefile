# Entry points: `make demo` shows the shell, `make check` builds and runs every test.
BUILD ?= build
CMAKE_FLAGS ?=
# make demo DEMO_FLAGS=--error-page shows the built-in error page (app server down at start).
DEMO_FLAGS ?=

.PHONY: deps configure build check demo run clean

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

check: build
	scripts/check.sh $(BUILD)

demo: build
	demo/run-demo.sh $(DEMO_FLAGS) $(BUILD)

run: build
	./$(BUILD)/mirel

clean:
	rm -rf build build-*
