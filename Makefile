# The two commands a newcomer needs: `make run` plays, `make test` builds and runs every test.
# Both install what the build needs first.

.PHONY: run test build clean package format-check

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

clean:
	rm -rf build
