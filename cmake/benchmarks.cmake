# Benchmarks: programs to run by hand or from bench/kernel.sh, never part of
# the CTest run.

# The floor bench/kernel.sh times tallim against: the tree listed on every
# core and its sources read, nothing counted. It needs only POSIX, so it is
# built wherever the program is, Windows aside.
if(NOT WIN32)
  add_executable(tallim_floor bench/floor.cc)
  target_link_libraries(tallim_floor PRIVATE Threads::Threads tallim_warnings)
endif()

# The rest are built only when Google Benchmark is found, so that a clone
# without it still configures.
find_package(benchmark QUIET)
option(TALLIM_BUILD_BENCHMARKS "Build the benchmarks (needs Google Benchmark)"
  ${benchmark_FOUND})
if(TALLIM_BUILD_BENCHMARKS)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "TALLIM_BUILD_BENCHMARKS needs Google Benchmark "
      "(tools/install-packages.sh bench)")
  endif()
  add_executable(tallim_bench bench/classify_read_bench.cc)
  target_link_libraries(tallim_bench PRIVATE tallim_core tallim_warnings
    benchmark::benchmark)
  add_executable(tallim_report_bench bench/report_bench.cc)
  target_link_libraries(tallim_report_bench PRIVATE tallim_core tallim_warnings
    benchmark::benchmark)
endif()
if(TALLIM_BUILD_BENCHMARKS)
  # Deciding what the walk leaves out, per entry (bench/select_bench.cc).
  add_executable(tallim_select_bench bench/select_bench.cc)
  target_link_libraries(tallim_select_bench PRIVATE tallim_core
    tallim_warnings benchmark::benchmark)
endif()
