# Everyday commands; CMake presets do the work.
#   make        install what is missing, build every ABI, install to out/<abi>/lib
#   make test   the above, then every test on every ABI, plus the sanitizer builds
#   make demo   the photo-editor demo on ARMv7-A (ARCH=x86_64 for the host)
#   make bench  benchmarks on the host: callgrind counts, Google Benchmark, JVM
#   make stress the long runs at their full counts, on every ABI
#   make dist   release archives of every ABI and their SHA256SUMS, in out/dist
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
ARCHES ?= x86_64 armv7a aarch64
SANITIZERS ?= x86_64-tsan x86_64-asan
ARCH ?= armv7a
# Emulated software rendering is slow: a smaller photo keeps the demo to seconds.
DEMO_SIZE_x86_64 := 256
DEMO_SIZE_armv7a := 128
DEMO_SIZE_aarch64 := 128

.PHONY: all deps build test demo bench stress dist clean $(addprefix build-,$(ARCHES) $(SANITIZERS))

all: build

deps:
	@scripts/ensure-deps.sh

build: $(addprefix build-,$(ARCHES))

$(addprefix build-,$(ARCHES) $(SANITIZERS)): build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build --preset $*
	@case " $(ARCHES) " in *" $* "*) cmake --install build/$* --component develop >/dev/null && echo "installed to out/$*/lib";; esac

test: build $(addprefix build-,$(SANITIZERS))
	@set -e; for preset in $(ARCHES) $(SANITIZERS); do \
	    echo "== tests: $$preset"; ctest --preset $$preset --label-exclude full; \
	done

demo: build
	@build/$(ARCH)/demo/run-demo.sh out/demo.png $(DEMO_SIZE_$(ARCH))

bench: build-x86_64
	@scripts/bench.sh build/x86_64

stress: build
	@set -eo pipefail; for preset in $(ARCHES); do \
	    echo "== stress: $$preset"; \
	    ctest --preset $$preset -R '^(stress|stress_full|mesa_stress)$$' -V | \
	        grep -E '^[0-9]+: (stress|faults|mesa stress):|tests passed|\*\*\*Failed'; \
	done

dist: build
	@rm -rf out/dist
	@for abi in $(ARCHES); do scripts/dist.sh build/$$abi out/dist || exit 1; done
	@cd out/dist && sha256sum *.tar.gz >SHA256SUMS && echo "out/dist/SHA256SUMS"

clean:
	rm -rf build out
