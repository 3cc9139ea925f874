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
# pack them at any byte, so they ask for the optimiser's own alignment. The chip build has real
# Thumb code and needs none of this.
if(NOT VELMORA_TARGET STREQUAL "stm32u5")
  add_compile_options($<$<CONFIG:Debug>:-falign-functions=16>)
endif()

if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELMORA_FUZZ)
  # Instrument every library for coverage; only the fuzz_* programs link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The chip build (VELMORA_TARGET stm32u5) configures the whole tree so that every module's CMakeLists.txt
# reads the same, but builds only the image and its emulated-core tests: every module folder is
# excluded from `all`, the host libraries the modules name are empty stand-ins, and GoogleTest
# programs are not registered with ctest.
if(VELMORA_TARGET STREQUAL "stm32u5")
  foreach(stand_in GTest::gtest GTest::gtest_main GTest::gmock benchmark::benchmark PNG::PNG)
    add_library(${stand_in} INTERFACE IMPORTED)
  endforeach()
  # The image's gzip decoding: zlib's inflate, built for the chip from the sources bootstrap unpacks.
  set(VELMORA_ZLIB_DIR "${CMAKE_SOURCE_DIR}/build/_deps/zlib" CACHE PATH "zlib sources unpacked by ./velmora bootstrap")
  add_library(velmora_zlib STATIC EXCLUDE_FROM_ALL
    ${VELMORA_ZLIB_DIR}/adler32.c ${VELMORA_ZLIB_DIR}/crc32.c ${VELMORA_ZLIB_DIR}/inflate.c
    ${VELMORA_ZLIB_DIR}/inffast.c ${VELMORA_ZLIB_DIR}/inftrees.c ${VELMORA_ZLIB_DIR}/zutil.c)
  target_include_directories(velmora_zlib SYSTEM PUBLIC ${VELMORA_ZLIB_DIR})
  add_library(ZLIB::ZLIB ALIAS velmora_zlib)
  # GNU ld's archive groups, which CMake only knows for hosted platforms.
  set(CMAKE_LINK_GROUP_USING_RESCAN "LINKER:--start-group" "LINKER:--end-group")
  set(CMAKE_LINK_GROUP_USING_RESCAN_SUPPORTED TRUE)
  set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
  set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)
endif()

# Host-only targets stay out of the chip build's `all`, also those defined from deferred calls at the
# top directory.
function(velmora_host_only name)
  if(NOT VELMORA_TARGET STREQUAL "sim")
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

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
  velmora_host_only(${name})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  if(ARG_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# velmora_host_generator(NAME SOURCES...): a self-contained host program compiled with this machine's
# C++ compiler when CMake configures, as an imported executable (for the cross build's generators).
function(velmora_host_generator name)
  set(sources)
  foreach(source IN LISTS ARGN)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/host-generators/${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-generators)
  execute_process(COMMAND c++ -std=c++20 -O2 -Wall -Wextra -Werror ${sources} -o ${out}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building the host generator ${name} failed:\n${errors}")
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${out})
endfunction()

# velmora_executable(NAME SOURCES ... [LINK lib...]): host programs (velmora-sim, velmora-card, ...).
function(velmora_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(NOT VELMORA_TARGET STREQUAL "sim" AND NOT ARG_LINK)
    # The chip build still runs the build-time generators (fonts): built for this machine, at configure.
    velmora_host_generator(${name} ${ARG_SOURCES})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  velmora_host_only(${name})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
endfunction()

# velmora_test(NAME SOURCES ... [LINK lib...] [LABELS ...] [TIMEOUT seconds]): one GoogleTest program, one ctest entry.
function(velmora_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  velmora_host_only(${name})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT VELMORA_TARGET STREQUAL "sim")
    return()
  endif()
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
  velmora_host_only(bench_${name})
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
    velmora_host_only(fuzz_${name})
    target_compile_options(fuzz_${name} PRIVATE ${VELMORA_WARNINGS})
    if(VELMORA_TARGET STREQUAL "sim")
      add_test(NAME fuzz_${name}_seeds COMMAND ${CMAKE_SOURCE_DIR}/tools/fuzz/replay-seeds.sh ${name} ${CMAKE_BINARY_DIR}/fuzz)
      set_tests_properties(fuzz_${name}_seeds PROPERTIES TIMEOUT 120 LABELS fuzz)
    endif()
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
    if(EXISTS ${child}/CMakeLists.txt AND NOT VELMORA_TARGET STREQUAL "sim")
      add_subdirectory(${child} EXCLUDE_FROM_ALL)
    elseif(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    else()
      velmora_add_modules(${child})
    endif()
  endforeach()
endfunction()
