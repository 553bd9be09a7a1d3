# Shared compile settings for every target of the project.

# The version text: project version plus `git describe` of the checkout at configure time.
execute_process(
  COMMAND git describe --always --dirty --tags
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE OMBREL_GIT_DESCRIBE
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(OMBREL_GIT_DESCRIBE)
  set(OMBREL_VERSION_TEXT "${PROJECT_VERSION} (${OMBREL_GIT_DESCRIBE})")
else()
  set(OMBREL_VERSION_TEXT "${PROJECT_VERSION}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in ${CMAKE_BINARY_DIR}/generated/ombrel_version.h @ONLY)

add_library(ombrel_options INTERFACE)
target_compile_options(ombrel_options INTERFACE -Wall -Wextra)
target_include_directories(ombrel_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(ombrel_options INTERFACE _FILE_OFFSET_BITS=64)

if(OMBREL_ASAN AND OMBREL_TSAN)
  message(FATAL_ERROR "OMBREL_ASAN and OMBREL_TSAN cannot be combined")
endif()
if(OMBREL_ASAN)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(ombrel_options INTERFACE ${_san})
  target_link_options(ombrel_options INTERFACE ${_san})
endif()
if(OMBREL_TSAN)
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(ombrel_options INTERFACE ${_san})
  target_link_options(ombrel_options INTERFACE ${_san})
endif()

# Fuzz builds instrument every library for coverage; the targets add the fuzzer driver.
if(OMBREL_FUZZ)
  target_compile_options(ombrel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(ombrel_options INTERFACE -fsanitize=address,undefined)
endif()

# ombrel_library(name [EXCLUDE subfolder...]) builds one folder's sources into a static
# library named ombrel_<name>; subfolders that are libraries of their own are excluded.
function(ombrel_library name)
  cmake_parse_arguments(_lib "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_dir ${_lib_EXCLUDE})
    list(FILTER _src EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/")
  endforeach()
  add_library(ombrel_${name} STATIC ${_src})
  target_link_libraries(ombrel_${name} PUBLIC ombrel_options)
endfunction()

# ombrel_test(name libs... [EXCLUDE subfolder...]) builds tests/<folder>/*.cpp into one
# GoogleTest executable.
function(ombrel_test name)
  cmake_parse_arguments(_test "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_dir ${_test_EXCLUDE})
    list(FILTER _src EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/")
  endforeach()
  add_executable(test_${name} ${_src})
  target_link_libraries(test_${name} PRIVATE ${_test_UNPARSED_ARGUMENTS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    OMBREL_SHARED_DIR="${OMBREL_SHARED_DIR}"
    OMBREL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

# ombrel_forbid_links(target libs...) fails the configuration when the target links any of
# the libraries, directly or through the libraries it links: it keeps the layers one-way
# at link level (the game server and net/ link neither SDL2 nor X11).
function(_ombrel_link_closure target out)
  set(_seen ${${out}})
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo _t)
    if(NOT TARGET ${_t} OR _t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_type ${_t} TYPE)
    set(_props INTERFACE_LINK_LIBRARIES)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND _props LINK_LIBRARIES)
    endif()
    foreach(_p ${_props})
      get_target_property(_libs ${_t} ${_p})
      if(_libs)
        list(APPEND _todo ${_libs})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(ombrel_forbid_links target)
  set(_closure "")
  _ombrel_link_closure(${target} _closure)
  foreach(_lib ${ARGN})
    if(_lib IN_LIST _closure)
      message(FATAL_ERROR "${target} must not link ${_lib}")
    endif()
  endforeach()
endfunction()

# Public test programs run through the built emulator, each passing on its verdict: the
# exit code it writes to the debug cartridge (0 passed), or the code a table of programs
# that end otherwise on purpose gives it.

# ombrel_read_verdicts(file) reads such a table (lines "program code reason", "#" starts
# a comment) into the variables _verdict_<program> of the caller.
function(ombrel_read_verdicts file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} _entries REGEX "^[^#]")
  foreach(_entry IN LISTS _entries)
    string(REGEX MATCH "^([^ ]+) ([0-9]+) " _matched "${_entry}")
    if(NOT _matched)
      message(FATAL_ERROR "${file}: not 'program code reason': ${_entry}")
    endif()
    set(_verdict_${CMAKE_MATCH_1} ${CMAKE_MATCH_2} PARENT_SCOPE)
  endforeach()
endfunction()

# ombrel_verdict_of(program out) sets `out` to the program's verdict from the table read
# by ombrel_read_verdicts, or 0 (passed) for a program not listed.
function(ombrel_verdict_of program out)
  if(DEFINED _verdict_${program})
    set(${out} ${_verdict_${program}} PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()

# ombrel_skip_without_roms(test roms...) adds a skipped test named `test` and sets
# OMBREL_ROMS_ABSENT in the caller when a ROM image is not in OMBREL_ROM_DIR: the machine
# cannot run the programs without it.
function(ombrel_skip_without_roms test)
  foreach(_rom ${ARGN})
    if(NOT EXISTS ${OMBREL_ROM_DIR}/${_rom})
      add_test(NAME ${test}
               COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${_rom} is not in ${OMBREL_ROM_DIR}")
      set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
      set(OMBREL_ROMS_ABSENT ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# ombrel_program_test(name folder program verdict options...) runs
# `Ombrel --no-output -warp -debugcart options... program` in the folder and passes on
# exactly the verdict. The folder may have gone since it was configured: the test then
# says so and is skipped.
function(ombrel_program_test name folder program verdict)
  add_test(NAME ${name}
           COMMAND sh -c "cd \"$1\" 2>/dev/null && [ -f \"$2\" ] || \
{ echo \"skipped: no test program $2 in $1\"; exit 77; }; program=$2; verdict=$3; shift 3; \
\"$@\" \"$program\"; code=$?; \
[ $code -eq $verdict ] || { echo \"exit code $code, expected $verdict\"; exit 1; }"
                   sh ${folder} ${program} ${verdict} $<TARGET_FILE:Ombrel> --no-output -warp
                   -debugcart ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
