// Where the benchmarks find the Linux tree that bench/kernel.sh unpacks:
// $TALLIM_BENCH_TREE, else the cache folder the script uses.
#ifndef TALLIM_BENCH_KERNEL_TREE_H_
#define TALLIM_BENCH_KERNEL_TREE_H_

#include <cstdlib>
#include <string>

inline std::string KernelTree() {
  if (const char* tree = std::getenv("TALLIM_BENCH_TREE")) return tree;
  std::string cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME")) {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME")) {
    cache = std::string(home) + "/.cache";
  }
  return cache + "/tallimer/linux-source-6.1";
}

#endif  // TALLIM_BENCH_KERNEL_TREE_H_
