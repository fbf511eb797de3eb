# Everyday commands; CMake presets do the work: `abi` for every ABI of
# cmake/abis.txt (named by LUMARIX_ABI), and the sanitizer trees' own.
#   make              install what building needs, build every ABI, install to out/<abi>/lib
#   make demo         also what the demo needs, then run it on ABI (default armv7a; ABI=x86_64 on the host),
#                     DRIVER (default llvmpipe; softpipe, zink: cmake/drivers.txt) and PLATFORM
#                     (default surfaceless; x11, wayland: cmake/platforms.txt) and JDK (default the
#                     release's own; another it offers: cmake/hosts.txt)
#   make test         also the test tools, then every test on every ABI and the sanitizer builds
#                     (LABELS=mesa, say, for one suite: `make labels` lists them)
#   make bench        benchmarks on the host: callgrind counts, Google Benchmark, Mesa, the JVM
#   make stress       the long runs at their full counts, on every ABI
#   make dist         release archives of every ABI and their SHA256SUMS, in out/dist
#   make docs         renders the docs' marked blocks from the code's and the tables' facts
#   make check-device the check tool of ABI's archives run here as docs/check.md's development
#                     machine runs it, on DRIVER and PLATFORM (defaults as make demo's), with CHECK
#                     (its options, default --quick); it prints the command it runs
#   make mutants      the mutation run: each mutant of tests/mutants.txt in a clone of HEAD,
#                     against the tests that must catch it; prints the survivors (docs/testing.md);
#                     ONLY=REGEX runs the mutants whose names match
# ABI= picks one ABI for every target: `make test ABI=x86_64` is the quick loop
# (no sanitizer builds). An unknown ABI, DRIVER, PLATFORM, HOST or label stops at
# once, with the list, and so does an empty DRIVER=, PLATFORM= or HOST=, a JDK=
# that the release does not offer, or a
# TMPDIR that is not a folder. `make -f PATH/Makefile` from another folder runs
# in the checkout, as `make -C PATH` would, whatever the path holds (spaces,
# $, '). HOST=debian13 (a row of cmake/hosts.txt) runs the same on that
# Debian release, in a root of its own where it is not this machine's. A
# checkout runs one make at a time: a second is refused at once, and a run
# ends with the make that started it, however it ends (scripts/one-run.sh).
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
# $(call QUOTE,TEXT): TEXT as one word of the shell, whatever it holds.
QUOTE = '$(subst ','\'',$(1))'
# This Makefile's folder. Nothing is read before this line, so MAKEFILE_LIST
# is this file's path alone, after a space: taken whole, spaces and all.
TOP := $(shell file=$(call QUOTE,$(MAKEFILE_LIST)); [ "$${file:0:1}" != " " ] || file=$${file:1}; \
    cd -- "$$(dirname -- "$$file")" && pwd -P)
TOP_Q := $(call QUOTE,$(TOP))
# HOST=: the targets run in scripts/debian-root.sh's root (as root), with the
# same variables, unless it is this machine's release (its os-release's
# VERSION_ID; LUMARIX_OS_RELEASE names another file, for the tests).
HOSTS := $(shell cd $(TOP_Q) && scripts/table.sh cmake/hosts.txt)
THIS_HOST := $(shell cd $(TOP_Q) && scripts/this-host.sh "$${LUMARIX_OS_RELEASE:-/etc/os-release}" 2>/dev/null)
ifneq ($(HOST)$(filter command line,$(origin HOST)),)
ifneq ($(words $(HOST)) $(HOST),1 $(filter $(HOSTS),$(HOST)))
$(error HOST= takes one host, not '$(HOST)'; the hosts are: $(HOSTS))
endif
endif
# JDK=: the OpenJDK of the demo and the benchmarks, one that the release
# offers (the jdks of its row of cmake/hosts.txt); empty, its default. The
# JVM tests run on every one.
JDK_HOST := $(or $(HOST),$(THIS_HOST))
JDKS := $(if $(JDK_HOST),$(shell cd $(TOP_Q) && scripts/table.sh cmake/hosts.txt $(JDK_HOST) jdks))
ifneq ($(JDK)$(filter command line,$(origin JDK)),)
ifneq ($(words $(JDK)) $(JDK),1 $(filter $(JDKS),$(JDK)))
$(error JDK= takes one OpenJDK that $(or $(JDK_HOST),this release) offers, not '$(JDK)': \
    $(or $(JDKS),none known; this machine's release has no row in cmake/hosts.txt) \
    (cmake/hosts.txt: $(shell cd $(TOP_Q) && grep -E '^$(JDK_HOST) ' cmake/hosts.txt | tr -s ' ')))
endif
endif
ifneq ($(TOP),$(shell pwd -P))
.PHONY: $(or $(MAKECMDGOALS),all)
$(or $(MAKECMDGOALS),all):
	@$(MAKE) -C $(TOP_Q) -f Makefile $@
else
# Every input is checked here, before a root or a tree is touched.
ABIS := $(shell scripts/table.sh cmake/abis.txt)
# The sanitizer trees: every configure preset but abi. Read when used, after
# the target's set-up has installed cmake.
SANITIZERS = $(filter-out abi,$(shell cmake --list-presets=configure | sed -n 's/^ *"\([^"]*\)".*/\1/p'))
# $(call PRESET,TREE,COMMAND), in a recipe: COMMAND (cmake, cmake --build,
# ctest) with the preset of build/TREE, abi for an ABI or else the tree's own,
# and LUMARIX_ABI=TREE in its environment. TREE may be a shell variable.
PRESET = LUMARIX_ABI=$(1) $(2) --preset $$(case " $(ABIS) " in *" $(1) "*) echo abi;; *) echo $(1);; esac)
# ARCH= is the name earlier READMEs gave ABI=.
ABI ?= $(ARCH)
ifneq ($(words $(ABI)),$(words $(filter $(ABIS),$(ABI))))
$(error unknown ABI '$(ABI)'; the known ABIs are: $(ABIS))
endif
ifneq ($(words $(ABI)),$(filter 0 1,$(words $(ABI))))
$(error ABI= takes one ABI, not '$(ABI)'; the known ABIs are: $(ABIS))
endif
# The ABIs a target works on: ABI's alone, or all of them.
SELECTED := $(or $(ABI),$(ABIS))
DEMO_ABI := $(or $(ABI),armv7a)
DRIVERS := $(shell scripts/table.sh cmake/drivers.txt)
DRIVER ?= $(firstword $(DRIVERS))
ifneq ($(words $(DRIVER)) $(DRIVER),1 $(filter $(DRIVERS),$(DRIVER)))
$(error DRIVER= takes one known driver, not '$(DRIVER)'; the known drivers are: $(DRIVERS))
endif
PLATFORMS := $(shell scripts/table.sh cmake/platforms.txt)
PLATFORM ?= $(firstword $(PLATFORMS))
ifneq ($(words $(PLATFORM)) $(PLATFORM),1 $(filter $(PLATFORMS),$(PLATFORM)))
$(error PLATFORM= takes one known platform, not '$(PLATFORM)'; the known platforms are: $(PLATFORMS))
endif
# mktemp, the compilers and the JVM write to TMPDIR when it is set.
ifneq ($(shell [ -z "$$TMPDIR" ] || { [[ $$TMPDIR == /* ]] && [ -d "$$TMPDIR" -a -w "$$TMPDIR" ]; } || echo no),)
$(error TMPDIR='$(value TMPDIR)' is not the absolute path of a folder that can be written to: make it, or unset TMPDIR)
endif
# Tests are built for `make test` and `make stress` only, so that building
# needs no test tool.
TESTING ?= OFF
# The demo is built for `make demo` (and with the tests) only, so that building
# needs no GL or window system headers.
DEMO ?= OFF
LABELS ?=
# The labels (cmake/labels.txt and the platforms), checked before anything is
# installed or built; those that `make test` leaves out, with what runs them.
KNOWN_LABELS := $(shell scripts/table.sh cmake/labels.txt) $(PLATFORMS)
ifneq ($(words $(LABELS)),$(words $(filter $(KNOWN_LABELS),$(LABELS))))
$(error unknown label in LABELS='$(LABELS)'; the labels are: $(KNOWN_LABELS))
endif
LEFT_OUT := $(shell paste -d' ' <(scripts/table.sh cmake/labels.txt) <(scripts/table.sh cmake/labels.txt - make_test) | \
    awk '$$2 != "yes" { print $$1 }')
ifneq ($(filter $(LEFT_OUT),$(LABELS)),)
$(error make test leaves out the label '$(firstword $(filter $(LEFT_OUT),$(LABELS)))': \
    $(shell scripts/table.sh cmake/labels.txt $(firstword $(filter $(LEFT_OUT),$(LABELS))) make_test) runs it)
endif
# Another release's: in its root.
IN_ROOT := $(filter-out $(THIS_HOST),$(HOST))
# make -n: a plan, which installs nothing either.
DRY_RUN := $(findstring n,$(firstword -$(MAKEFLAGS)))
# (The environment's value as it stands: a checkout's path may hold a $.)
ifneq ($(value LUMARIX_RUN_LOCK),$(TOP))
# One run at a time in a checkout, owned by this make: the targets run in a
# make of their own, kept by scripts/one-run.sh, which holds the checkout's
# lock, does the goal's set-up, and ends the run when this make ends (its
# death signal, which a SIGKILL of this make sends too); in a root, the same.
DEPS_all = build
DEPS_build = build
DEPS_dist = build
DEPS_docs = build
DEPS_test = test
DEPS_labels = test
DEPS_stress = test
DEPS_bench = test
DEPS_mutants = test
DEPS_demo = demo $(DEMO_ABI) $(PLATFORM) $(DRIVER)
DEPS_check-device = demo $(DEMO_ABI) $(PLATFORM) $(DRIVER)
.PHONY: $(or $(MAKECMDGOALS),all)
$(or $(MAKECMDGOALS),all):
	@LUMARIX_JDK=$(JDK) exec setpriv --pdeathsig TERM scripts/one-run.sh \
	    $(if $(IN_ROOT),--root,$(if $(DEPS_$@),$(if $(DRY_RUN),,--deps '$(DEPS_$@)'))) $(TOP_Q) $@ $(MAKE) $@
else ifneq ($(IN_ROOT),)
# exec: the root's run is tied to this make, and ends with it.
.PHONY: $(or $(MAKECMDGOALS),all)
$(or $(MAKECMDGOALS),all):
	@exec scripts/debian-root.sh $(shell scripts/table.sh cmake/hosts.txt $(HOST) release) $@ \
	    $(foreach v,ABI DRIVER PLATFORM LABELS JDK CHECK ONLY,$(if $(filter command line,$(origin $(v))),$(call QUOTE,$(v)=$($(v)))))
else
# What a build tree's first configure read; when it changes, the tree is
# configured afresh, since CMake reads a toolchain's CMAKE_*_FLAGS_INIT then only.
CONFIG_INPUTS := CMakePresets.json $(wildcard cmake/abis.txt cmake/abi.cmake cmake/table.cmake cmake/toolchain.cmake)

.PHONY: all build tests-built test labels demo bench stress dist docs mutants check-device clean
all: build

build:
	@scripts/ensure-deps.sh build
	@for preset in $(SELECTED); do $(MAKE) preset-$$preset || exit 1; done

# preset-NAME: configure (afresh when CONFIG_INPUTS changed), build, and for
# an ABI install the development output to out/NAME/lib. The build's progress
# lines are left out; make tells CMake when its output is a terminal
# (MAKE_TERMOUT), and CMake then colours them past the filter, so the build is
# told nothing of the terminal. A build stopped by a signal (its
# build/NAME/.building is still there; a failed one removes it) is not
# trusted: a compiler killed mid-write leaves an object newer than its source,
# so the tree is built again from clean.
preset-%:
	@stamp=build/$*/.configured-from; inputs=$$(cat $(CONFIG_INPUTS) | sha256sum | cut -c1-16); \
	fresh=; [ -f "$$stamp" ] && [ "$$(cat "$$stamp")" = "$$inputs" ] || fresh=--fresh; \
	echo "== $*: configure$${fresh:+ (afresh)}, build"; \
	mkdir -p build; log=build/$*.configure.log; \
	$(call PRESET,$*,cmake $$fresh) -DBUILD_TESTING=$(TESTING) -DLUMARIX_DEMO=$(DEMO) -DLUMARIX_JDK=$(JDK) >"$$log" 2>&1 || \
	    { cat "$$log"; exit 1; }; \
	echo "$$inputs" >"$$stamp"
	@set -o pipefail; building=build/$*/.building; clean=; \
	if [ -e "$$building" ]; then echo "== $*: its last build did not finish: building it from clean"; clean=--clean-first; fi; \
	touch "$$building"; \
	$(call PRESET,$*,env -u MAKE_TERMOUT -u MAKE_TERMERR cmake --build) $$clean | \
	    { grep -vE '^\[ *[0-9]+%\] (Built target|Building|Linking|Generating|Creating|Copying)|^(Scanning|Consolidate|-- Clean class files)' || true; } || \
	    { rm -f "$$building"; exit 1; }; \
	rm -f "$$building"
	@case " $(ABIS) " in *" $* "*) cmake --install build/$* --component develop >/dev/null && echo "installed to out/$*/lib";; esac

# The test tools, and PRESETS (the selected ABIs, and with no ABI= the
# sanitizer builds) built with tests.
PRESETS ?= $(SELECTED) $(if $(ABI),,$(SANITIZERS))
# The presets are read by a make of their own, once the set-up has installed
# cmake: this make expands a recipe whole before it runs its first line, and
# on a new machine it would read no sanitizer preset, and build none.
tests-built:
	@scripts/ensure-deps.sh test
	@$(MAKE) trees-built

.PHONY: trees-built
trees-built:
	@for preset in $(PRESETS); do $(MAKE) preset-$$preset TESTING=ON || exit 1; done

# LABELS must each name a label of the built trees (jogl has tests on x86_64
# alone, say); a tree with none of them is left out, saying so. CTEST and
# TREE_LABELS (in a recipe, of $$preset): its ctest, and its labels, a line each.
CTEST = $(call PRESET,$$preset,ctest --no-tests=error)
TREE_LABELS = $(CTEST) --print-labels | sed -n 's/^  *//p'
LABEL_ALTERNATIVES := $(subst $() ,|,$(strip $(LABELS)))
# $(call EACH_TREE,WHAT,TREES,BEFORE,ARGUMENTS), in a recipe: ctest ARGUMENTS
# in each of TREES, after the shell command BEFORE (which may `continue` past
# a tree). Every tree runs, whichever fails; the failed ones are named at the
# end, and the recipe fails.
EACH_TREE = failed=; \
	for preset in $(2); do \
	    $(3); \
	    echo "== $(1): $$preset"; \
	    $(CTEST) $(4) || failed="$$failed $$preset"; \
	done; \
	if [ -n "$$failed" ]; then echo "make $(1): failed in:$$failed (each tree's list of failed tests is above)" >&2; exit 1; fi; \
	echo "make $(1): passed in: $(strip $(2))"
test: tests-built
	@labels=$$(for preset in $(PRESETS); do $(TREE_LABELS); done | sort -u); \
	for label in $(LABELS); do \
	    grep -qx -- "$$label" <<<"$$labels" || \
	        { echo "make test: no test has the label '$$label'; the labels are:" $$labels >&2; exit 2; }; \
	done; \
	$(call EACH_TREE,test,$(PRESETS), \
	    if [ -n "$(LABELS)" ] && ! $(TREE_LABELS) | grep -qxE '$(LABEL_ALTERNATIVES)'; then \
	        echo "== test: $$preset has no test labelled $(LABELS)"; continue; fi, \
	    --label-exclude '^($(subst $() ,|,$(strip $(LEFT_OUT))))$$' $(if $(LABELS),--label-regex '^($(LABEL_ALTERNATIVES))$$'))

labels: tests-built
	@for preset in $(PRESETS); do $(TREE_LABELS); done | sort -u | tr '\n' ' '; echo

demo:
	@LUMARIX_JDK=$(JDK) scripts/ensure-deps.sh demo $(DEMO_ABI) $(PLATFORM) $(DRIVER)
	@$(MAKE) preset-$(DEMO_ABI) DEMO=ON
	@scripts/demo.sh $(DEMO_ABI) $(DRIVER) $(PLATFORM)

bench:
	@[ -z "$(ABI)" ] || [ "$(ABI)" = x86_64 ] || { echo "make bench: the benchmarks run on the host, x86_64, not on $(ABI)" >&2; exit 2; }
	@scripts/ensure-deps.sh test
	@$(MAKE) preset-x86_64 TESTING=ON
	@scripts/bench.sh build/x86_64

stress:
	@$(MAKE) tests-built PRESETS='$(SELECTED)'
	@$(call EACH_TREE,stress,$(SELECTED),:,--label-regex stress --verbose)

dist: build
	@rm -rf out/dist
	@scripts/dist.sh $(addprefix build/,$(SELECTED)) out/dist
	@cd out/dist && sha256sum *.tar.gz >.SHA256SUMS.partial && mv .SHA256SUMS.partial SHA256SUMS && \
	    echo "out/dist/SHA256SUMS"

# The facts are the host's tree's: the same on every ABI.
docs:
	@scripts/ensure-deps.sh build
	@$(MAKE) preset-x86_64
	@scripts/docs.sh build/x86_64/check/lumarix-eglfence-facts

# The ABI's archives made from its demo tree (which writes what the tool runs
# with on each driver), and their tool run as a developer runs it.
CHECK ?= --quick
check-device:
	@$(MAKE) preset-$(DEMO_ABI) DEMO=ON
	@rm -rf out/check-device && scripts/dist.sh build/$(DEMO_ABI) out/check-device/dist >/dev/null
	@scripts/check-device.sh build/$(DEMO_ABI) out/check-device/dist $(DEMO_ABI) $(DRIVER) $(PLATFORM) $(CHECK)

# Each clone builds its own trees, as `make` does, with the test tools.
mutants:
	@scripts/ensure-deps.sh test
	@scripts/mutants.sh $(if $(ONLY),--only $(call QUOTE,$(ONLY)))

clean:
	rm -rf build out
endif
endif
