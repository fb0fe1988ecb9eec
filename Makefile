# The two commands a new machine needs: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build run package test bench soak pot format format-check clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds only what it starts, the monitor and havakko-log (which brings its
# plotter, havakko-log-plot), and shows the build's output only when the build
# fails.
run: configure
	@echo "Building the monitor and havakko-log in $(BUILD_DIR)/ ..."
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target havakko havakko-log \
		>$(BUILD_DIR)/run-build.log 2>&1 || { cat $(BUILD_DIR)/run-build.log; exit 1; }
	@echo "Built $(BUILD_DIR)/app/havakko and $(BUILD_DIR)/tool/havakko-log."
	@scripts/run-monitor $(BUILD_DIR)/app/havakko run resources

# The Debian package $(BUILD_DIR)/havakko_VERSION_ARCH.deb (packaging/).
package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target havakko_product
	@cd $(BUILD_DIR) && cpack -G DEB

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DHAVAKKO_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@bench/run-all $(BUILD_DIR)-bench

soak: build
	@scripts/soak $(BUILD_DIR)

# havakko-log's messages from the sources into po/havakko.pot, and merged
# into each catalogue po/LANG.po, where the new ones wait for a translation.
pot:
	@scripts/update-po

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails, naming the lines, where a tracked file is not formatted.
format-check:
	@clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench
