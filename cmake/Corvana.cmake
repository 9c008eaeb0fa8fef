# Build helpers shared by every folder: one static library per folder, one test
# program per folder, benchmarks beside them.

set(CORVANA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(CORVANA_SANITIZE)
  string(REPLACE ";" "," _corvana_san "${CORVANA_SANITIZE}")
  add_compile_options(-fsanitize=${_corvana_san} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_corvana_san})
  if("undefined" IN_LIST CORVANA_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# corvana_library(name [SOURCES ...] [GLOB] [DEPS ...] [PKG ...])
# GLOB takes every .cpp/.c beside the CMakeLists (recursively) as sources; for tests,
# only the .cpp files beside it (sub-folders hold helper programs).
# PKG names pkg-config modules that the library uses privately.
function(corvana_library name)
  cmake_parse_arguments(A "GLOB" "" "SOURCES;DEPS;PUBLIC_DEPS;PKG;PUBLIC_PKG" ${ARGN})
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB_RECURSE globbed CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(APPEND srcs ${globbed})
  endif()
  add_library(${name} STATIC ${srcs})
  target_compile_options(${name} PRIVATE ${CORVANA_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_DEPS})
  foreach(pkg IN LISTS A_PKG A_PUBLIC_PKG)
    string(MAKE_C_IDENTIFIER ${pkg} id)
    if(NOT TARGET PkgConfig::${id})
      pkg_check_modules(${id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
  endforeach()
  foreach(pkg IN LISTS A_PKG)
    string(MAKE_C_IDENTIFIER ${pkg} id)
    target_link_libraries(${name} PRIVATE PkgConfig::${id})
  endforeach()
  foreach(pkg IN LISTS A_PUBLIC_PKG)
    string(MAKE_C_IDENTIFIER ${pkg} id)
    target_link_libraries(${name} PUBLIC PkgConfig::${id})
  endforeach()
endfunction()

# corvana_test(name [SOURCES ...] [GLOB] [DEPS ...] [LABELS unit|peer|x11 ...] [TSAN])
# One GoogleTest program, registered with CTest under its labels. TSAN marks a
# program that also runs in the thread-sanitizer build; that build makes no other.
function(corvana_test name)
  cmake_parse_arguments(A "GLOB;TSAN" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(CORVANA_TSAN_ONLY AND NOT A_TSAN)
    return()
  endif()
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(APPEND srcs ${globbed})
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${CORVANA_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    CORVANA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVANA_BINARY_DIR="${CMAKE_BINARY_DIR}"
    CORVANA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${A_ENV}")
endfunction()

# corvana_bench(name SOURCES ... DEPS ...): a Google Benchmark program, not run by ctest.
function(corvana_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVANA_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
