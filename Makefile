# The two commands of the README: `make run` and `make test`. Both install what is missing first.
PRESET := $(if $(filter true,$(CI)),ci,dev)
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench format lint clean fuzz

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@$(BUILD_DIR)/src/main/velmo

# The test servers are stopped whatever the outcome of the tests.
test: build
	@bash scripts/test-servers.sh start
	@set -a; . .test-servers/servers.env; set +a; \
	  ctest --preset $(PRESET) -j $(JOBS) --timeout 300; rc=$$?; \
	  bash scripts/test-servers.sh stop; exit $$rc

# Engine benchmarks read from the test servers, so they run beside them.
bench: build
	@bash scripts/test-servers.sh start
	@set -a; . .test-servers/servers.env; set +a; rc=0; \
	  for b in $(BUILD_DIR)/bench/velmo_bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && { "$$b" || rc=1; }; done; \
	  bash scripts/test-servers.sh stop; exit $$rc

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i


clean:
	@rm -rf build

# clang-tidy (findings are errors) over the sources changed since the merge base; LINT_ALL=1 for
# every source.
lint: configure
	@JOBS=$(JOBS) bash scripts/lint.sh $(BUILD_DIR)

# The core and engine tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded
# pieces under ThreadSanitizer, each in a build folder of its own, beside the test servers.
.PHONY: sanitize
sanitize: deps
	@JOBS=$(JOBS) bash scripts/sanitize.sh

# Every fuzz target (tests/**/fuzz) for FUZZ_SECONDS each (default a minute), in build/fuzz with
# clang; what a target finds is in build/fuzz/findings. `make fuzz FUZZ_SECONDS=600` for longer.
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/fuzz.sh
