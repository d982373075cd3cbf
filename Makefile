# Front door of the repository. `make test` installs what is missing, builds and runs every test.
PYTHON ?= /usr/bin/python3
JOBS ?= $(shell nproc)
PY_TEST_DIRS := $(wildcard tests/fakes tests/harness halyard/tests/python inkwell/tests/e2e confab/tests/e2e)
# The Python suites that load the module, run again against its sanitizer build.
PY_MODULE_TEST_DIRS := $(wildcard halyard/tests/python)
# The interpreter is not built with the sanitizers, so their runtimes are preloaded into it.
SANITIZER_RUNTIMES = $(shell gcc -print-file-name=libasan.so) $(shell gcc -print-file-name=libubsan.so)

# The wheel and the fresh environment that `test-wheel` installs it into.
WHEEL_DIR := build/dist
WHEEL_VENV := build/wheel-venv

# Stamps: the package install runs again only when its list changed, and a build folder is
# configured only when it has none yet or the presets or the package list changed; after that
# the build itself re-runs CMake whenever a CMakeLists.txt changes.
DEPS_STAMP := build/deps.stamp

.PHONY: deps build build-asan test test-cc test-py test-asan test-asan-cc test-asan-py bench \
	bench-smoke wheel test-wheel run format clean

# Asked for by name, the install always runs, for a package removed since.
deps:
	bash scripts/install-deps
	@mkdir -p build && touch $(DEPS_STAMP)

$(DEPS_STAMP): scripts/install-deps
	bash scripts/install-deps
	@mkdir -p build && touch $@

build/%/configure.stamp: CMakePresets.json $(DEPS_STAMP)
	cmake --preset $*
	@touch $@

build: build/default/configure.stamp
	@cmake --build --preset default -j $(JOBS)

build-asan: build/asan/configure.stamp
	@cmake --build --preset asan -j $(JOBS)

# Every test target names the build it needs, so `make -j` never runs a suite before it.
test: test-cc test-py

test-cc: build
	ctest --preset default -j $(JOBS)

# The Python suites side by side, in $(JOBS) worker processes: every test keeps to its own
# temporary folder, fakes and ports, so none waits on another's sign-in polls.
test-py: build
ifneq ($(PY_TEST_DIRS),)
	PYTHONPATH="$(CURDIR)/build/default/python" BUILD_DIR="$(CURDIR)/build/default" \
	  "$(PYTHON)" -m pytest -q -n $(JOBS) $(PY_TEST_DIRS)
endif

test-asan: test-asan-cc test-asan-py

test-asan-cc: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j $(JOBS)

# Python's own allocator gives way to malloc, so the sanitizer sees every object; leaks are
# not reported, since the interpreter keeps memory until its end on purpose. Output is
# captured at the Python level only, so a sanitizer's report reaches the terminal.
test-asan-py: build-asan
ifneq ($(PY_MODULE_TEST_DIRS),)
	LD_PRELOAD="$(SANITIZER_RUNTIMES)" PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 PYTHONPATH="$(CURDIR)/build/asan/python" \
	  BUILD_DIR="$(CURDIR)/build/asan" "$(PYTHON)" -m pytest -q --capture=sys $(PY_MODULE_TEST_DIRS)
endif

bench: build
	@for b in $(wildcard bench/*/run.sh); do bash "$$b" "$(CURDIR)/build/default" || exit 1; done

# Every benchmark once at a tiny size: seconds each, the figures unread; a benchmark that no
# longer runs fails.
bench-smoke: build
	@for b in $(wildcard bench/*/run.sh); do \
	  echo "== $$b"; BENCH_SMOKE=1 bash "$$b" "$(CURDIR)/build/default" || exit 1; done

# One abi3 wheel for Python 3.11 and later, packed from the default build (see setup.py).
wheel: build
	rm -rf "$(WHEEL_DIR)"
	"$(PYTHON)" -m pip wheel --no-build-isolation --no-deps --no-index --wheel-dir "$(WHEEL_DIR)" .

# The wheel installed into a fresh venv that also sees Debian's packages (redis-py comes from
# there, so nothing is fetched), imported from it, and the quickstart run with its interpreter.
test-wheel: wheel
	rm -rf "$(WHEEL_VENV)"
	"$(PYTHON)" -m venv --system-site-packages "$(WHEEL_VENV)"
	"$(WHEEL_VENV)/bin/python" -m pip install --no-index --quiet "$(WHEEL_DIR)"/*.whl
	cd / && env -u PYTHONPATH "$(CURDIR)/$(WHEEL_VENV)/bin/python" -c \
	  'import sys, _halyard; assert _halyard.__file__.startswith(sys.prefix), _halyard.__file__'
	env -u PYTHONPATH "$(WHEEL_VENV)/bin/python" examples/quickstart.py

run: build
	PYTHONPATH="$(CURDIR)/build/default/python" "$(PYTHON)" examples/quickstart.py

format:
	git ls-files -z '*.cc' '*.h' | xargs -0 clang-format -i

clean:
	rm -rf build
