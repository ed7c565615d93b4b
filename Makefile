# The two commands of the README; each installs what is missing, then builds.
JOBS ?= $(shell nproc)

.PHONY: deps run test build-run build-test clean

deps:
	@bash tools/install-deps.sh

build-run: deps
	@cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
	@cmake --build build/run --target quillfen

run: build-run
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start a desktop session or Xvfb first." >&2; \
	  exit 1; \
	fi
	./build/run/quillfen

build-test: deps
	@cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_WERROR=ON >/dev/null
	@cmake --build build/test

test: build-test
	cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
