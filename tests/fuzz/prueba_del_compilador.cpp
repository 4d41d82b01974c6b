// The smallest fuzz target: it links only where clang has its fuzzer and sanitizer runtimes.
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
