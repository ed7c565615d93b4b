# The commands of the README; each installs what is missing for it, then builds. Each build is a
# preset of CMakePresets.json in build/<preset> (cmake --preset NAME does the same by hand).
JOBS ?= $(shell nproc)

.PHONY: deps deps-run deps-test deps-deb run test build-run build-test deb clean format format-check

deps: deps-test
deps-run:
	@bash tools/install-deps.sh run
deps-test:
	@bash tools/install-deps.sh test
deps-deb:
	@bash tools/install-deps.sh deb

# make run opens the window: a display is looked for first, before anything is installed or
# built, and only the window program is built.
build-run: deps-run
	@cmake --preset run >/dev/null
	@cmake --build build/run --target quillfen

run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run：没有图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置），请先进入桌面会话或启动 Xvfb。" >&2; \
	  exit 1; \
	fi
	@$(MAKE) --no-print-directory build-run
	./build/run/quillfen

build-test: deps-test
	@cmake --preset test >/dev/null
	@cmake --build build/test

test: build-test
	cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The Debian packages, source and binary, built from a copy of the tree (tracked and new files,
# not build/) in build/deb, where the .dsc, the source tarball and the .debs land; then lintian
# checks them all (the .changes names both).
# DEB_OPTIONS=nocheck leaves the tests out of the package build (make image, after make test).
VERSION = $(shell dpkg-parsechangelog -l debian/changelog -S Version)
DEB_OPTIONS ?=
deb: deps-deb
	@rm -rf build/deb && mkdir -p build/deb/quillfen-$(VERSION)
	@git ls-files -z --cached --others --exclude-standard | \
	  xargs -0 -I{} sh -c 'test -e "{}" && echo "{}"' | \
	  tar -cf - -T - | tar -xf - -C build/deb/quillfen-$(VERSION)
	cd build/deb/quillfen-$(VERSION) && DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_OPTIONS)" \
	  dpkg-buildpackage -us -uc
	lintian --fail-on error,warning build/deb/quillfen_$(VERSION)_*.changes
	@ls build/deb/*.dsc build/deb/*.deb

# The container image of quillfen-serve, build/image/quillfen-serve.oci.tar, from Debian 12
# minbase and the quillfen-server package (deploy/README.md); SOURCE_DATE_EPOCH defaults to the
# changelog's date, so the same source and package versions give the same bytes.
.PHONY: deps-image image
deps-image:
	@bash tools/install-deps.sh image
image: deps-image deb
	bash tools/build-image.sh build/deb build/image $(VERSION)

clean:
	rm -rf build

# The sources follow .clang-format; CI fails on any file that does not.
SOURCES = $(shell git ls-files '*.cpp' '*.h')
format-check: deps-test
	@clang-format --dry-run -Werror $(SOURCES) && echo "format-check: $(words $(SOURCES)) files follow .clang-format"
format: deps-test
	clang-format -i $(SOURCES)

# --- quality: benchmarks, sanitizers, fuzzing ---
.PHONY: bench build-bench test-sanitize build-sanitize fuzz fuzz-smoke build-fuzz

BENCH_PAIRS ?= 20

build-bench: deps-test
	@cmake --preset bench >/dev/null
	@cmake --build build/bench --target quillfen quillfen_bench quillfen_bare_window quillfen_controls_window quillfen_first_frame \
	  quillfen-strip quillfen_minimal_picture quillfen-serve

# The figures against their floors, then start-up and peak memory on a private Xvfb.
bench: build-bench
	./build/bench/bench/quillfen_bench
	bash bench/startup.sh build/bench $(BENCH_PAIRS)
	bash bench/cli.sh build/bench
	bash bench/serve.sh build/bench
	bash bench/limits.sh build/bench
	bash bench/web-page.sh build/bench
	bash bench/batch-memory.sh build/bench
	python3 bench/report_delay.py build/bench/cli/quillfen-strip file 300
	python3 bench/report_delay.py build/bench/cli/quillfen-strip pipe 5

# The whole suite under ASan and UBSan, but the container tests: make test ran them, and they
# test the packaged program, not this build. Warnings are already errors in `make test`; GCC's
# warnings under -fsanitize are noisy (false -Warray-bounds), so they do not stop this build.
SANITIZE_ENV = QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=$$leaks:detect_stack_use_after_return=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

build-sanitize: deps-test
	@cmake --preset sanitize >/dev/null
	@cmake --build build/sanitize

# LeakSanitizer needs to stop the process's threads with ptrace; where a container forbids it,
# the probe's leak goes unreported and leak checking is switched off (with a warning).
# The two tests that type into the real save dialog are left out here (make test runs them):
# built with ASan, a Return or Esc meant for the dialog is lost about one run in three (no
# question about replacing, or the dialog stays), which is the test's race, not a memory fault.
test-sanitize: build-sanitize
	@printf '#include <cstdlib>\nvoid* volatile kept;\nint main() { kept = std::malloc(64); kept = nullptr; return 0; }\n' \
	  > build/sanitize/lsan-probe.cpp
	@c++ -fsanitize=address -o build/sanitize/lsan-probe build/sanitize/lsan-probe.cpp
	@leaks=1; \
	if ! ./build/sanitize/lsan-probe 2>&1 | grep -q 'detected memory leaks'; then \
	  leaks=0; echo "test-sanitize: LeakSanitizer does not work here; leak checking is off" >&2; \
	fi; \
	cd build/sanitize && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -LE container \
	  -E '^test_e2e_(save|hostile_save)$$'

# libFuzzer targets in their own clang build; each runs FUZZ_SECONDS from fuzz/seeds, the two
# backgrounds and the corpus kept in build/fuzz/corpus. Crashing inputs land in fuzz/crashes/.
FUZZ_SECONDS ?= 60

build-fuzz: deps-test
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz --target fuzz_picture fuzz_text fuzz_export fuzz_request fuzz_batch_lines fuzz_splice

fuzz: build-fuzz
	bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

fuzz-smoke:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20

# --- static checks: the suite built by clang, and clang-tidy ---
.PHONY: build-clang test-clang tidy

# The same suite built by clang (as the fuzz targets are), warnings as errors; the container tests
# are left out, as in test-sanitize.
build-clang: deps-test
	@cmake --preset clang >/dev/null
	@cmake --build build/clang

test-clang: build-clang
	cd build/clang && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -LE container

# clang-tidy with .clang-tidy's checks over the program's and the tools' sources; a finding fails.
# Only configured: compile_commands.json is all it needs.
TIDY_FILES = '^$(CURDIR)/(core|strip|export|app|cli|serve|assets|tools)/.*\.cpp$$'
tidy: deps-test
	@cmake --preset tidy >/dev/null
	@run-clang-tidy -quiet -p build/tidy -j $(JOBS) $(TIDY_FILES) >build/tidy/findings.txt 2>&1 || \
	  { sed 's/\x1b\[[0-9;]*m//g' build/tidy/findings.txt | grep -E 'warning:|error:' -A3 >&2; \
	    echo "tidy: findings above (all of them in build/tidy/findings.txt)" >&2; exit 1; }
	@echo "tidy: clean"
