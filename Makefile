# Two commands do all the set-up on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, starts `corvane-runtime serve`
#   make test   installs what is missing, builds with sanitizers, runs every test
.PHONY: setup run test build bench tsan fuzz clean

setup:
	@bash scripts/setup

build: setup
	cmake --preset release
	cmake --build --preset release --target corvane-runtime fake-rithmic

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

# The fuzzers need clang 16 (not part of the default set-up).
fuzz: setup
	@command -v clang++-16 >/dev/null || ( \
	  if [ "$$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi; \
	  $$SUDO apt-get install -y -qq clang-16 libclang-rt-16-dev)
	cmake --preset fuzz
	cmake --build --preset fuzz
	@# A short smoke run of each fuzzer; a crash fails the target and leaves its input
	@# under build/fuzz/artifacts/.
	@mkdir -p build/fuzz/artifacts
	@for f in build/fuzz/fuzz/fuzz_*; do echo "== $$f"; \
	  $$f -max_total_time=10 -artifact_prefix=build/fuzz/artifacts/ || exit 1; done

clean:
	rm -rf build
