# Two commands do all the set-up on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, starts `corvane-runtime serve`
#   make test   installs what is missing, builds with sanitizers, runs every test
.PHONY: setup run test build bench tsan stress fuzz fuzz-build clean

# One libFuzzer program per file of fuzz/.
FUZZERS := $(patsubst fuzz/%.cpp,fuzz_%,$(wildcard fuzz/*.cpp))

setup:
	@bash scripts/setup

build: setup
	cmake --preset release
	cmake --build --preset release --target corvane-runtime

run: build
	./build/release/apps/corvane-runtime serve

test: setup
	cmake --preset ci
	cmake --build --preset ci
	ctest --preset ci

tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

bench: setup
	cmake --preset release
	cmake --build --preset release
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

# The tests that start threads, many copies side by side with repeats (scripts/stress).
stress: setup
	cmake --preset ci
	cmake --build --preset ci
	bash scripts/stress build/ci

# The fuzzers need clang 16 (not part of the default set-up). fuzz-build only compiles
# them (CI does, so that they keep building); fuzz also gives each a short smoke run.
fuzz-build:
	@bash scripts/setup fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz --target $(FUZZERS)

fuzz: fuzz-build
	@# A crash fails the target and leaves its input under build/fuzz/artifacts/.
	@mkdir -p build/fuzz/artifacts
	@for f in $(FUZZERS); do echo "== $$f"; \
	  build/fuzz/fuzz/$$f -max_total_time=10 -artifact_prefix=build/fuzz/artifacts/ || exit 1; done

clean:
	rm -rf build
