# The two commands a newcomer needs: `make run` plays, `make test` builds and runs every test.
# Each target first installs what it needs, and no more (see scripts/install-deps).

.PHONY: run test build bench clean package check-package test-debian-flags format-check check-all fuzz lint test-armhf \
  unicode-tables test-portable
.PHONY: test-lto install uninstall dist

run: build
	./build/release/dice

# Playing needs no test framework, so the tests are left out of the configuration (and the
# packages they need uninstalled) until `make test` asks for them.
build:
	scripts/install-deps build
	cmake --preset release -DDICE_BUILD_TESTS=OFF
	cmake --build --preset release --target dice

test:
	scripts/install-deps test
	cmake --preset release -DDICE_BUILD_TESTS=ON
	cmake --build --preset release
	ctest --preset release

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (GCC) and under
# Clang, then a fixed short run of the fuzzer; CI runs it after `make test`. The builds go one after
# another, each on every core, rather than side by side.
check-all:
	scripts/install-deps test check-all
	for preset in sanitize clang fuzz; do \
	  cmake --preset $$preset && cmake --build --preset $$preset && ctest --preset $$preset || exit 1; \
	done

# The whole suite built as Debian builds a package: build type None and the flags of dpkg-buildflags
# with every hardening feature, which also maps the source directory to "." in file names. CMake
# does not read CPPFLAGS, so they join CXXFLAGS as debhelper does it. Warnings are errors, as in
# the presets.
test-debian-flags:
	scripts/install-deps test debian-flags
	eval "$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)" \
	  && CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" cmake -S . -B build/debian-flags -G Ninja \
	       -DCMAKE_BUILD_TYPE=None -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build build/debian-flags
	ctest --test-dir build/debian-flags --output-on-failure -j 8 --no-tests=error

# The whole suite built with link-time optimisation (GCC's -flto), as distributions build packages.
test-lto:
	scripts/install-deps test
	cmake --preset lto
	cmake --build --preset lto
	ctest --preset lto

# Every test again on another Debian architecture (ARCH: armhf, arm64, i386, ppc64el or s390x):
# cross-built with Debian's toolchain for it, run under qemu-user. Installing the toolchain and
# registering qemu with the kernel needs root or sudo. See docs/architectures.md.
ARCH ?= armhf
.PHONY: test-cross
test-cross:
	scripts/install-deps test
	scripts/install-cross-deps $(ARCH)
	cmake --preset $(ARCH)
	cmake --build --preset $(ARCH)
	ctest --preset $(ARCH)

test-armhf:
	$(MAKE) test-cross ARCH=armhf

# Every test that Windows can run, on 64-bit Windows as built with Debian's mingw-w64 and run under
# wine: the unit tests, then the end-to-end tests built for this machine and pointed at dice.exe,
# then a game typed at a wine console. See docs/platforms.md.
.PHONY: test-windows dist-windows test-libcxx
test-windows:
	scripts/install-deps build test
	scripts/install-cross-deps windows
	cmake --preset windows
	cmake --build --preset windows
	ctest --preset windows
	cmake --preset windows-e2e
	cmake --build --preset windows-e2e --target dice_end_to_end_tests
	ctest --preset windows-e2e
	scripts/test-windows-console build/windows/dice.exe

# The Windows release: build/dist/dice-VERSION-windows-x86_64.zip and its installer,
# dice-VERSION-windows-x86_64-setup.exe, each the same wherever and whenever it is made.
dist-windows:
	scripts/install-deps dist
	scripts/install-cross-deps windows
	scripts/dist-windows

# Every test built with Clang and its own C++ library, libc++, which macOS and the BSDs use; the
# program still loads the C library alone.
test-libcxx:
	scripts/install-deps build test libcxx
	cmake --preset libcxx
	cmake --build --preset libcxx
	ctest --preset libcxx

# The Debian package for another architecture (ARCH), cross-built as Debian cross-builds, without
# its tests (`make test-cross` runs them under qemu), then judged by lintian as the native one is:
# build/package-ARCH/dice_VERSION_ARCH.deb. Not s390x, whose C library this machine cannot install
# for dpkg-shlibdeps to read the Depends from.
.PHONY: package-cross
package-cross:
	scripts/install-deps package check-package
	scripts/install-cross-deps $(ARCH)
	DICE_PACKAGE_DIR=build/package-$(ARCH) DEB_BUILD_OPTIONS=nocheck scripts/package -a $(ARCH) -Pnocheck
	lintian --pedantic --fail-on error,warning build/package-$(ARCH)/dice_*_$(ARCH).changes

# Every test again on this machine with the 128-bit integer of two 64-bit halves that armhf builds.
test-portable:
	scripts/install-deps test
	cmake --preset portable
	cmake --build --preset portable
	ctest --preset portable

# Fuzzes for FUZZ_SECONDS, starting from the seeds in fuzz/corpus and keeping what it finds in
# build/fuzz/corpus-found; a failing input is written to build/fuzz/ as crash-*.
FUZZ_SECONDS ?= 60
fuzz:
	scripts/install-deps test fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	mkdir -p build/fuzz/corpus-found/read_command
	cd build/fuzz && fuzz/dice_read_command_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  corpus-found/read_command ../../fuzz/corpus/read_command

# clang-tidy and cppcheck, configured in .clang-tidy and .cppcheck-suppressions; see scripts/lint.
# Quiet when it passes: the configure's report goes too, its errors still show.
lint:
	@scripts/install-deps test lint
	@cmake --preset clang >/dev/null
	@cmake --preset fuzz >/dev/null
	@scripts/lint

# The Debian packages, built by dpkg-buildpackage from debian/ in a copy of the tree; they land in
# build/package/. The packages this needs are installed here, never by the package build itself.
package:
	scripts/install-deps package
	scripts/package

# Builds the package in three directories at three umasks and compares them byte for byte, judges
# it with lintian and hardening-check, then builds it again in a clean Debian 12 chroot and plays
# it there. See scripts/check-package.
check-package:
	scripts/install-deps check-package
	scripts/check-package

# The program (stripped: `make install STRIP=` keeps its symbols) and its manual page, under PREFIX
# and DESTDIR. Builds first when nothing is built yet. Every file is copied again, even one the
# last install left with the same date, since stripping changes a copy and not its date. The list
# of what was installed is written into the build tree, and given to whoever owns that, so that
# installing as root leaves nothing of root's in a user's build.
PREFIX ?= /usr/local
STRIP ?= --strip
MANIFEST = build/release/install_manifest.txt
install:
	[ -x build/release/dice ] || $(MAKE) build
	DESTDIR="$(DESTDIR)" CMAKE_INSTALL_ALWAYS=1 cmake --install build/release --prefix "$(PREFIX)" $(STRIP)
	chown --reference=build/release $(MANIFEST)

# Removes the files the last install listed in build/release/install_manifest.txt, under the same
# DESTDIR, which the list leaves out.
uninstall:
	@[ -f $(MANIFEST) ] || { echo "uninstall: there is no $(MANIFEST), the list of what \`make install\` put in place, so nothing is removed; \`make install\` with the same PREFIX writes it again" >&2; exit 1; }
	sed 's|^|$(DESTDIR)|' $(MANIFEST) | xargs --no-run-if-empty --delimiter='\n' rm -f --

# The release's source tarball, build/dist/dice-VERSION.tar.gz, the same wherever it is made.
dist:
	scripts/install-deps dist
	scripts/dist

# Only files git tracks are checked, so nothing generated in build/ can fail it.
format-check:
	scripts/install-deps format
	git ls-files -z -- '*.cpp' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run --Werror

# Not part of `make test`: timings want a quiet machine, and are read, not asserted.
bench:
	scripts/install-deps build bench format
	cmake --preset bench
	cmake --build --preset bench
	build/bench/bench/dice_bench --benchmark_min_time=0.2
	python3 bench/compare.py build/bench/dice build/bench/compare

# Writes src/console/word_characters.h again from the ICU installed, for the words of
# `MENU_WORDS` in src/console/read_command.h; the unit tests then hold it to ICU. Commit the result.
unicode-tables:
	scripts/install-deps test format
	cmake --preset release -DDICE_BUILD_TESTS=ON
	cmake --build --preset release --target dice_make_word_characters
	build/release/tools/dice_make_word_characters \
	  | clang-format --assume-filename=src/console/word_characters.h > src/console/word_characters.h.new
	mv src/console/word_characters.h.new src/console/word_characters.h

clean:
	rm -rf build
