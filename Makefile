# The two commands a newcomer needs: `make run` plays, `make test` builds and runs every test.
# Both install what the build needs first.

.PHONY: run test build bench clean package format-check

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
