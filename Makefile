# The two entry points of the README: `make demo` runs the example, `make test` runs every test.
PYTHON ?= /usr/bin/python3.11
BUILD  ?= build
JOBS   ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build modules demo test bench sanitize clean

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

test: build
	bash scripts/run-tests.sh $(BUILD) $(PYTHON) all $(JOBS)

bench: build
	bash scripts/run-bench.sh $(BUILD) $(PYTHON)

# The C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build tree.
# The Python tests need an interpreter built for the sanitizers, so only the C++ tests run here.
sanitize:
	$(MAKE) build BUILD=build-sanitize CMAKE_FLAGS="-DTAVREL_SANITIZE=ON -DTAVREL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"
	bash scripts/run-tests.sh build-sanitize $(PYTHON) cpp $(JOBS)

clean:
	rm -rf $(BUILD) build-sanitize
