# Everyday commands; CMake presets do the work, one per ABI of cmake/abis.txt.
#   make              install what building needs, build every ABI, install to out/<abi>/lib
#   make demo         also what the demo needs, then run it on ABI (default armv7a; ABI=x86_64 on the host)
#                     and DRIVER (default llvmpipe; softpipe, zink: cmake/drivers.txt)
#   make test         also the test tools, then every test on every ABI and the sanitizer builds
#                     (LABELS=mesa, say, for one suite: unit stress mesa jvm demo driver release memcheck)
#   make bench        benchmarks on the host: callgrind counts, Google Benchmark, Mesa, the JVM
#   make stress       the long runs at their full counts, on every ABI
#   make dist         release archives of every ABI and their SHA256SUMS, in out/dist
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
ABIS := $(shell scripts/table.sh cmake/abis.txt)
SANITIZERS := x86_64-tsan x86_64-asan
# ARCH= is the name earlier READMEs gave ABI=.
ABI ?= $(or $(ARCH),armv7a)
DRIVERS := $(shell scripts/table.sh cmake/drivers.txt)
DRIVER ?= $(firstword $(DRIVERS))
# Tests are built for `make test` and `make stress` only, so that building
# needs no test tool.
TESTING ?= OFF
LABELS ?=
# What a build tree's first configure read; when it changes, the tree is
# configured afresh, since CMake reads a toolchain's CMAKE_*_FLAGS_INIT then only.
CONFIG_INPUTS := CMakePresets.json $(wildcard cmake/abis.txt cmake/abi.cmake cmake/table.cmake cmake/toolchain*.cmake)

.PHONY: all build tests-built test demo bench stress dist clean
all: build

build:
	@scripts/ensure-deps.sh build
	@for preset in $(ABIS); do $(MAKE) preset-$$preset || exit 1; done

# preset-NAME: configure (afresh when CONFIG_INPUTS changed), build, and for
# an ABI install the development output to out/NAME/lib.
preset-%:
	@stamp=build/$*/.configured-from; inputs=$$(cat $(CONFIG_INPUTS) | sha256sum | cut -c1-16); \
	fresh=; [ -f "$$stamp" ] && [ "$$(cat "$$stamp")" = "$$inputs" ] || fresh=--fresh; \
	echo "== $*: configure$${fresh:+ (afresh)}, build"; \
	mkdir -p build; log=build/$*.configure.log; \
	cmake $$fresh --preset $* -DBUILD_TESTING=$(TESTING) >"$$log" 2>&1 || { cat "$$log"; exit 1; }; \
	echo "$$inputs" >"$$stamp"
	@set -o pipefail; cmake --build --preset $* | \
	    { grep -vE '^\[ *[0-9]+%\] (Built target|Building|Linking|Generating|Creating)|^(Scanning|Consolidate)' || true; }
	@case " $(ABIS) " in *" $* "*) cmake --install build/$* --component develop >/dev/null && echo "installed to out/$*/lib";; esac

# The test tools, and PRESETS (every ABI and sanitizer build) built with tests.
PRESETS ?= $(ABIS) $(SANITIZERS)
tests-built:
	@scripts/ensure-deps.sh test
	@for preset in $(PRESETS); do $(MAKE) preset-$$preset TESTING=ON || exit 1; done

test: tests-built
	@set -e; for preset in $(ABIS) $(SANITIZERS); do \
	    echo "== tests: $$preset"; \
	    ctest --preset $$preset --label-exclude full $(if $(LABELS),--label-regex '^($(shell tr ' ' '|' <<<'$(LABELS)'))$$'); \
	done

demo:
	@case " $(ABIS) " in *" $(ABI) "*) ;; \
	    *) echo "make demo: unknown ABI '$(ABI)'; the known ABIs are: $(ABIS)" >&2; exit 2;; esac
	@case " $(DRIVERS) " in *" $(DRIVER) "*) ;; \
	    *) echo "make demo: unknown DRIVER '$(DRIVER)'; the known drivers are: $(DRIVERS)" >&2; exit 2;; esac
	@scripts/ensure-deps.sh demo $(ABI)
	@$(MAKE) build
	@build/$(ABI)/demo/run-demo-$(DRIVER).sh out/demo.png $$(scripts/table.sh cmake/abis.txt $(ABI) demo_size)

bench:
	@scripts/ensure-deps.sh test
	@$(MAKE) preset-x86_64
	@scripts/bench.sh build/x86_64

stress:
	@$(MAKE) tests-built PRESETS='$(ABIS)'
	@set -e; for preset in $(ABIS); do \
	    echo "== stress: $$preset"; ctest --preset $$preset --label-regex stress --verbose; \
	done

dist: build
	@rm -rf out/dist
	@for abi in $(ABIS); do scripts/dist.sh build/$$abi out/dist || exit 1; done
	@cd out/dist && sha256sum *.tar.gz >SHA256SUMS && echo "out/dist/SHA256SUMS"

clean:
	rm -rf build out
