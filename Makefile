# Velmora: set-up, build, play and test from a fresh Debian machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure build web play test test-fast test-asan package fuzz clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The browser build in $(BUILD)/web/ (needs Debian's emscripten, which deps
# installs); make play does not need it.
WEB_BUILD = cmake --build $(BUILD) --target web -j $(JOBS)
web: configure
	$(WEB_BUILD)

play: build
	cd $(BUILD)/game && ./velmora

# Every test twice: the normal build, then the AddressSanitizer and
# UndefinedBehaviorSanitizer build. Busy tests run JOBS at a time; the ones
# that mostly wait on network timeouts run beside them (see tests/CMakeLists.txt).
# The web build is the normal suite's first test, beside the others
# (cmake/web.cmake).
CTEST = ctest --output-on-failure -j $$(( $(JOBS) + 10 ))

test: build
	$(CTEST) --test-dir $(BUILD) --resource-spec-file $(abspath $(BUILD))/test_resources.json
	$(MAKE) test-asan

test-fast: build
	$(CTEST) --test-dir $(BUILD) --resource-spec-file $(abspath $(BUILD))/test_resources.json

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run. The content and its tools are not compiled again:
# this build reuses the normal build's.
test-asan: build
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
	  -DVELMORA_CONTENT_FROM=$(abspath $(BUILD)) $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	$(CTEST) --test-dir $(ASAN_BUILD) --resource-spec-file $(abspath $(ASAN_BUILD))/test_resources.json

# A Debian package of the game (build/velmora_<version>_<arch>.deb).
package: build
	cd $(BUILD) && cpack -G DEB

# Every fuzz target for FUZZ_SECONDS each (clang's libFuzzer, its own build
# folder build-fuzz/); not part of make test.
FUZZ_SECONDS ?= 30
fuzz: deps
	./scripts/fuzz.sh -t $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
