# The two commands a newcomer needs: `make run` plays, `make test` builds and runs every test.
# Both install what the build needs first.

.PHONY: run test build bench clean package format-check check-all fuzz lint test-armhf

run: build
	./build/release/dice

build:
	scripts/install-deps
	cmake --preset release
	cmake --build --preset release --target dice

test:
	scripts/install-deps
	cmake --preset release
	cmake --build --preset release
	ctest --preset release

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (GCC) and under
# Clang, then a fixed short run of the fuzzer; CI runs it after `make test`. The builds go one after
# another, each on every core, rather than side by side.
check-all:
	scripts/install-deps
	for preset in sanitize clang fuzz; do \
	  cmake --preset $$preset && cmake --build --preset $$preset && ctest --preset $$preset || exit 1; \
	done

# Every test again on 32-bit ARM: cross-built with Debian's armhf toolchain and libraries, run
# under qemu-user. Installing them and registering qemu with the kernel needs root or sudo.
test-armhf:
	scripts/install-deps
	scripts/install-cross-deps armhf
	cmake --preset armhf
	cmake --build --preset armhf
	ctest --preset armhf

# Fuzzes for FUZZ_SECONDS, starting from the seeds in fuzz/corpus and keeping what it finds in
# build/fuzz/corpus-found; a failing input is written to build/fuzz/ as crash-*.
FUZZ_SECONDS ?= 60
fuzz:
	scripts/install-deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	mkdir -p build/fuzz/corpus-found/read_command
	cd build/fuzz && fuzz/dice_read_command_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  corpus-found/read_command ../../fuzz/corpus/read_command

# clang-tidy and cppcheck, configured in .clang-tidy and .cppcheck-suppressions; see scripts/lint.
lint:
	scripts/install-deps
	cmake --preset clang
	cmake --preset fuzz
	scripts/lint

# Leaves build/release/dice_<version>_<architecture>.deb.
package:
	scripts/install-deps
	cmake --preset release
	cmake --build --preset release
	cmake --build --preset release --target package

# Only files git tracks are checked, so nothing generated in build/ can fail it.
format-check:
	scripts/install-deps
	git ls-files -z -- '*.cpp' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run --Werror

# Not part of `make test`: timings want a quiet machine, and are read, not asserted.
bench:
	scripts/install-deps
	cmake --preset bench
	cmake --build --preset bench
	build/bench/bench/dice_bench --benchmark_min_time=0.2
	python3 bench/compare.py build/bench/dice build/bench/compare

clean:
	rm -rf build
