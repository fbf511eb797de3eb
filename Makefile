# Everyday commands; CMake presets do the work.
#   make        install what is missing, build every ABI, install to out/<abi>/lib
#   make test   the above, then every test on every ABI, plus ThreadSanitizer
ARCHES ?= x86_64 armv7a
SANITIZERS ?= x86_64-tsan

.PHONY: all deps build test clean $(addprefix build-,$(ARCHES) $(SANITIZERS))

all: build

deps:
	@scripts/ensure-deps.sh

build: $(addprefix build-,$(ARCHES))

$(addprefix build-,$(ARCHES) $(SANITIZERS)): build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build --preset $*
	@case " $(ARCHES) " in *" $* "*) cmake --install build/$* >/dev/null && echo "installed to out/$*/lib";; esac

test: build $(addprefix build-,$(SANITIZERS))
	@set -e; for preset in $(ARCHES) $(SANITIZERS); do \
	    echo "== tests: $$preset"; ctest --preset $$preset; \
	done

clean:
	rm -rf build out
