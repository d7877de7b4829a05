# Benchmarks: programs to run by hand or from bench/kernel.sh, never part of
# the CTest run. Built only when Google Benchmark is found, so that a clone
# without it still configures.
find_package(benchmark QUIET)
option(TALLIM_BUILD_BENCHMARKS "Build the benchmarks (needs Google Benchmark)"
  ${benchmark_FOUND})
if(TALLIM_BUILD_BENCHMARKS)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "TALLIM_BUILD_BENCHMARKS needs Google Benchmark "
      "(apt-get install libbenchmark-dev)")
  endif()
  add_executable(tallim_bench bench/classify_read_bench.cc)
  target_link_libraries(tallim_bench PRIVATE tallim_core tallim_warnings
    benchmark::benchmark)
endif()
