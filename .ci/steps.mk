# When each step of .ci/run runs: `make -j` starts every step whose
# prerequisites are over (`deps`, which installs make, has run before it).
# A prerequisite before `|` is a step whose output this one uses; one after
# it (order-only) is a step that goes first: one this step must not run
# beside, or one whose processors it leaves alone.
#
# The line: its steps run one after another at the run's own priority, their
# output on the terminal. A test step and the package are never beside one
# another: inside a test step ctest runs two tests at a time
# (tests/e2e/CMakeLists.txt says which may run side by side), and the package
# installs the app.
#
# Alongside: the checking builds compile beside the line at the lowest
# priority, on whatever CPU the line leaves (a test waiting for a window, a
# page or a bus uses little), in two chains: from the first build's tests on,
# the sanitized build, then the fuzzing build, its replay and its timed run;
# once the first build's tests and the sanitized build are over, the
# ThreadSanitizer build and its tests. A step alongside writes to a log that
# is shown at the next gap between two steps of the line, or at the end; once
# the line is over (`line-over`), what still runs goes on at the run's
# priority.
#
# Make rather than a generated Ninja file: this file is the schedule as
# written, not made by a script; the prerequisites say all of it (the line's
# steps follow one another, so no pool is needed to keep two apart); and make
# is installed anyway, for the build made with CMake's default generator.
#
# `make -n -f .ci/steps.mk` lists the steps in an order they may run in;
# `CI_STUB=... bash .ci/run` runs this schedule with the work replaced by
# sleeps (.ci/runner says how).

line := bash .ci/runner step
alongside := bash .ci/runner step --alongside

all: package fuzz-run tsan-test

# ---------------------------------------------------------------- the line
format:
	@$(line) format
build: | format
	@$(line) build
test: build
	@$(line) test
asan-test: asan-build | test
	@$(line) asan-test
package: build | asan-test
	@$(line) package
	@bash .ci/runner line-over

# ---------------------------------------------------------------- alongside
asan-build: | build
	@$(alongside) asan-build
fuzz-build: | asan-build
	@$(alongside) fuzz-build
fuzz-replay: fuzz-build
	@$(alongside) fuzz-replay
fuzz-run: fuzz-build | fuzz-replay
	@$(alongside) fuzz-run

tsan-build: | test asan-build
	@$(alongside) tsan-build
tsan-test: tsan-build
	@$(alongside) tsan-test

.PHONY: all format build test asan-test package asan-build fuzz-build fuzz-replay fuzz-run tsan-build tsan-test
