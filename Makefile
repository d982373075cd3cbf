# Front door of the repository. `make test` installs what is missing, builds and runs every test.
PYTHON ?= /usr/bin/python3
JOBS ?= $(shell nproc)
PY_TEST_DIRS := $(wildcard tests/fakes halyard/tests/python inkwell/tests/e2e confab/tests/e2e)

.PHONY: deps build build-asan test test-cc test-py test-asan bench run format clean

deps:
	bash scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

test: build test-cc test-py

test-cc:
	ctest --preset default -j $(JOBS)

test-py:
ifneq ($(PY_TEST_DIRS),)
	PYTHONPATH=$(CURDIR)/build/default/python BUILD_DIR=$(CURDIR)/build/default \
	  $(PYTHON) -m pytest -q $(PY_TEST_DIRS)
endif

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j $(JOBS)

bench: build
	@for b in $(wildcard bench/*/run.sh); do bash $$b $(CURDIR)/build/default || exit 1; done

run: build
	PYTHONPATH=$(CURDIR)/build/default/python $(PYTHON) examples/quickstart.py

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build
