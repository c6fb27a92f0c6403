#!/bin/sh
# Installs what the build needs, builds everything and runs the whole test suite.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# Configured for /usr, so that the package test can make its .deb from it.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer:
# any bad memory access, leak or undefined behaviour fails its test. The
# tests labelled "long" (gigabytes of audio through the same code the short
# tests cover) run once, in the plain build above.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENTAVO_SANITIZE=ON -DZENTAVO_BUILD_BENCH=OFF
cmake --build build-asan
cd build-asan
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" -LE long
