# The two commands a newcomer needs: `make run` plays, `make test` builds and runs every test.
# Both install what the build needs first.

.PHONY: run test build clean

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

clean:
	rm -rf build
