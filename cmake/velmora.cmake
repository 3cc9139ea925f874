# Build rules shared by every module.
#
# Image code (what runs on the STM32U5: applications/, lib/, core_libs/, targets/stm32u5/) is built
# without exceptions and RTTI; simulator, tool and test code may use the whole C++ library.
# Warnings are errors everywhere.

set(VELMORA_WARNINGS -Wall -Wextra -Werror)
set(VELMORA_IMAGE_FLAGS $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  "SHELL:-include ${CMAKE_SOURCE_DIR}/core_libs/lib/tavo/core/libc_redirect.h")

# The simulated core reports host code addresses as Thumb addresses (image base + offset, bit 0 set),
# which keeps their distances only when every function starts at an even address, as Thumb code
# does. Optimised builds align functions anyway; unoptimised ones (Debug, the sanitizer build) would
# pack them at any byte, so they ask for the optimiser's own alignment.
add_compile_options($<$<CONFIG:Debug>:-falign-functions=16>)

if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELMORA_FUZZ)
  # Instrument every library for coverage; only the fuzz_* programs link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# velmora_image_library(NAME SOURCES ... [PUBLIC_INCLUDE dir...] [LINK lib...])
function(velmora_image_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_INCLUDE;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS} ${VELMORA_IMAGE_FLAGS})
  if(ARG_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# velmora_host_library(NAME SOURCES ... [PUBLIC_INCLUDE dir...] [LINK lib...]): simulator and tool code.
function(velmora_host_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_INCLUDE;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  if(ARG_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# velmora_executable(NAME SOURCES ... [LINK lib...]): host programs (velmora-sim, velmora-card, ...).
function(velmora_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
endfunction()

# velmora_test(NAME SOURCES ... [LINK lib...] [LABELS ...] [TIMEOUT seconds]): one GoogleTest program, one ctest entry.
function(velmora_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELMORA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# velmora_bench(NAME SOURCES ... [LINK lib...]): a Google Benchmark program, run by ./velmora bench.
function(velmora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LINK} benchmark::benchmark)
endfunction()

# velmora_fuzz(NAME SOURCES ... [LINK lib...]): a libFuzzer target, run by ./velmora fuzz NAME SECONDS;
# in the fuzz preset its binary lands in build/fuzz/fuzz/. Other presets build the same harness with a
# plain main and run it over its seed corpus and kept regressions as the test fuzz_NAME_seeds.
function(velmora_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(VELMORA_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE ${VELMORA_WARNINGS} -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(fuzz_${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzz_replay_main.cpp)
    target_compile_options(fuzz_${name} PRIVATE ${VELMORA_WARNINGS})
    add_test(NAME fuzz_${name}_seeds COMMAND ${CMAKE_SOURCE_DIR}/tools/fuzz/replay-seeds.sh ${name} ${CMAKE_BINARY_DIR}/fuzz)
    set_tests_properties(fuzz_${name}_seeds PROPERTIES TIMEOUT 120 LABELS fuzz)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINK})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# velmora_add_modules(DIR): adds every folder below DIR that has a CMakeLists.txt, in name order.
# A module's own CMakeLists.txt decides about the folders inside it.
function(velmora_add_modules dir)
  if(NOT IS_DIRECTORY ${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(NOT IS_DIRECTORY ${child})
      continue()
    endif()
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    else()
      velmora_add_modules(${child})
    endif()
  endforeach()
endfunction()
