# The two entry points of the README: `make demo` runs the example, `make test` runs every test.
PYTHON ?= /usr/bin/python3.11
BUILD  ?= build
# Parallel jobs of the builds and of CTest: one per core, but only as many as the memory available
# when make starts holds at the heaviest unit's peak (scripts/default-jobs.sh); JOBS=N wins.
ifeq ($(origin JOBS),undefined)
JOBS := $(shell bash scripts/default-jobs.sh)
endif
CMAKE_FLAGS ?=
# The fuzzers' own build tree, built with clang (libFuzzer), and how long `make fuzz` runs each
# harness (seconds) and how many at a time; `make test` runs each for FUZZ_RUNS inputs.
FUZZ_BUILD ?= build-fuzz
FUZZ_CXX   ?= clang++
FUZZ_TIME  ?= 60
FUZZ_JOBS  ?= 3
FUZZ_RUNS  ?= 4000

.PHONY: deps configure build modules demo test bench sanitize fuzz-build fuzz fuzz-leaks clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what a Python script needs: the data module and the stand-in modules it imports.
modules: configure
	cmake --build $(BUILD) -j $(JOBS) --target tavrel_modules

demo: modules
	bash scripts/run-demo.sh $(BUILD) $(PYTHON)

# Every suite runs, then the fuzz replays and the fuzzers briefly, reproducibly (a fixed seed and a
# run count).
test: build fuzz-build
	bash scripts/run-tests.sh $(BUILD) $(PYTHON) all $(JOBS); tests=$$?; \
	bash fuzz/run.sh check $(FUZZ_BUILD) $(FUZZ_RUNS); fuzz=$$?; \
	[ $$tests -eq 0 ] && [ $$fuzz -eq 0 ]

bench: build
	bash scripts/run-bench.sh $(BUILD) $(PYTHON)

# The C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build tree.
# The Python tests need an interpreter built for the sanitizers, so only the C++ tests run here.
sanitize:
	$(MAKE) build BUILD=build-sanitize CMAKE_FLAGS="-DTAVREL_SANITIZE=ON -DTAVREL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"
	bash scripts/run-tests.sh build-sanitize $(PYTHON) cpp $(JOBS)

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DTAVREL_FUZZ=ON -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target tavrel_fuzzers

# Each harness for FUZZ_TIME seconds, FUZZ_JOBS at a time, into the corpus kept in the build tree.
fuzz: fuzz-build
	bash fuzz/run.sh run $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

# The kept corpora replayed once with LeakSanitizer.
fuzz-leaks: fuzz-build
	bash fuzz/run.sh leaks $(FUZZ_BUILD)

clean:
	rm -rf $(BUILD) build-sanitize $(FUZZ_BUILD)
