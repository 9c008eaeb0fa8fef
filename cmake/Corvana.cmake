# Build helpers shared by every folder: one static library per folder, one test
# program per folder, benchmarks beside them.
#
# Layering (ARCHITECTURE.md section 2) is held here, not by review:
# - Nothing is compiled with the source root on its include path. Each library's
#   headers are linked (symlinks) into <build>/include/<library>/public/<folder>/...
#   and .../private/<folder>/...; users of the library see only the public ones, the
#   library itself and the tests and benchmarks of its folder see both. An include
#   of another folder's private header, or of a folder the library does not link,
#   does not compile.
# - A header is PUBLIC unless a folder on its path below the library's folder is
#   named detail, internal or private, its name is internal.h or ends in
#   _internal.h, or the library lists it under PRIVATE_HEADERS (names relative to
#   the library's folder). A sub-folder with a CMakeLists.txt of its own is another
#   library and is left to it.
# - Each top folder has a layer in CORVANA_LAYERS (a sub-folder may have its own);
#   a library may link only libraries of its own or a lower layer, and a new top
#   folder must be added to the table (configure fails otherwise). Includes that climb out with "../" are
#   refused in library code, and so is the source root on any target's include
#   path (the checks run when the tree is configured, so scripts/test runs them).
# Tests and benchmarks also see the tests/ tree ("tests/support/...").

set(CORVANA_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
# A folder takes the layer of the longest entry that it lies in. The services sit
# above uilib/base and below the rest of uilib, so a service that links a control,
# a window or anything drawn is refused (tests/build/layers checks that it is).
set(CORVANA_LAYERS
  platform 1
  uilib/base 2
  kivo 3 kivosdk 3 meetsdk 3 owt 3 owtroomclient 3 protobuf 3
  # Only phonara_api is linked (by owtroomclient); libPhonara.so itself links nothing of ours.
  phonara 3
  uilib/paint 4 uilib/controls 5 uilib/windows 6 uilib/richedit 7 uilib 7
  adapters 8
  app 9
  login 10 schedule 10 options 10 conference 10
  aivideo 10 update_client 10
  programs 11)
set(CORVANA_PRIVATE_PLACES detail internal private)

file(MAKE_DIRECTORY ${CORVANA_INCLUDE_ROOT}/tree)
if(NOT EXISTS ${CORVANA_INCLUDE_ROOT}/tree/tests)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/tests ${CORVANA_INCLUDE_ROOT}/tree/tests SYMBOLIC)
endif()

set(CORVANA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# lld links the large test programs in a fraction of the time of ld.bfd
# (scripts/setup installs it; without it the default linker is used).
find_program(CORVANA_LLD ld.lld)
if(CORVANA_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(CORVANA_SANITIZE)
  # Sanitized builds only run tests: -O1 with line tables keeps the reports'
  # file and line and compiles in half the time of -O2 -g.
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
  # The tests' own code only drives the code under test: -Og compiles it in
  # about two thirds of the CPU time of -O1 (scripts/test asks for it).
  set(CORVANA_TEST_OPTIMIZE "" CACHE STRING "Optimization of test and benchmark sources in sanitized builds, e.g. -Og")
  string(REPLACE ";" "," _corvana_san "${CORVANA_SANITIZE}")
  add_compile_options(-fsanitize=${_corvana_san} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_corvana_san})
  if("undefined" IN_LIST CORVANA_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Unity builds (CORVANA_UNITY): a target's C++ sources are compiled a few at a
# time, each group as one file that includes them, so the headers they share
# are read and their inline code generated once per group. The group files
# include by paths relative to themselves (a build folder inside the tree, as
# scripts/test makes), which keeps them the same in every clone for the
# compiler cache. A source with properties of its own (options, definitions,
# include folders, SKIP_UNITY_BUILD_INCLUSION) stays apart; NO_UNITY on a
# library or test keeps all its files apart (names that clash between them).
option(CORVANA_UNITY "Compile the sources of each target in groups" OFF)
set(CORVANA_UNITY_BATCH 8 CACHE STRING "Sources in one unity group")

# Run once the whole tree is read, so that source properties set after a
# target was made are seen.
function(_corvana_unity_all)
  if(NOT CORVANA_UNITY)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY CORVANA_UNITY_TARGETS)
  foreach(name IN LISTS targets)
    _corvana_unity(${name})
  endforeach()
endfunction()

function(_corvana_unity name)
  get_target_property(srcs ${name} SOURCES)
  get_target_property(dir ${name} SOURCE_DIR)
  get_target_property(bin ${name} BINARY_DIR)
  set(cxx "")
  set(rest "")
  foreach(s IN LISTS srcs)
    set(path "${s}")
    if(NOT s MATCHES "^\\$<" AND NOT IS_ABSOLUTE "${s}")
      set(path "${dir}/${s}")
    endif()
    set(apart FALSE)
    if(NOT path MATCHES "\\.cpp$" OR s MATCHES "^\\$<")
      set(apart TRUE)
    else()
      foreach(p COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION GENERATED)
        get_source_file_property(v "${path}" TARGET_DIRECTORY ${name} ${p})
        if(v)
          set(apart TRUE)
        endif()
      endforeach()
    endif()
    if(apart)
      list(APPEND rest "${s}")
    else()
      list(APPEND cxx "${path}")
    endif()
  endforeach()
  list(LENGTH cxx n)
  if(n LESS 2)
    return()
  endif()
  set(udir ${bin}/${name}.unity)
  set(group 0)
  set(count 0)
  set(content "")
  set(files "")
  foreach(s IN LISTS cxx)
    file(RELATIVE_PATH rel ${udir} ${s})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL CORVANA_UNITY_BATCH)
      file(CONFIGURE OUTPUT ${udir}/group${group}.cpp CONTENT "${content}")
      list(APPEND files ${udir}/group${group}.cpp)
      math(EXPR group "${group} + 1")
      set(count 0)
      set(content "")
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT ${udir}/group${group}.cpp CONTENT "${content}")
    list(APPEND files ${udir}/group${group}.cpp)
  endif()
  set_property(TARGET ${name} PROPERTY SOURCES ${files} ${rest})
endfunction()

# corvana_library(name [SOURCES ...] [GLOB] [DEPS ...] [PKG ...])
# GLOB takes every .cpp/.c beside the CMakeLists (recursively) as sources; for tests,
# only the .cpp files beside it (sub-folders hold helper programs).
# PKG names pkg-config modules that the library uses privately.
# INTERFACE makes a header-only library. FOLDER (relative to the current folder)
# names the library's folder when it is not the current one.
# PRIVATE_HEADERS lists private headers outside the private places (see the top).
function(corvana_library name)
  cmake_parse_arguments(A "GLOB;INTERFACE;NO_UNITY" "FOLDER"
    "SOURCES;DEPS;PUBLIC_DEPS;PKG;PUBLIC_PKG;PRIVATE_HEADERS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_FOLDER)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${A_FOLDER})
  endif()
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB_RECURSE globbed CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND srcs ${globbed})
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
  _corvana_stage_headers(${name} "${folder}" "${A_PRIVATE_HEADERS}" "${srcs}")
  set(inc ${CORVANA_INCLUDE_ROOT}/${name})
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${inc}/public>)
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_DEPS})
  else()
    add_library(${name} STATIC ${srcs})
    if(NOT A_NO_UNITY)
      set_property(GLOBAL APPEND PROPERTY CORVANA_UNITY_TARGETS ${name})
    endif()
    target_compile_options(${name} PRIVATE ${CORVANA_WARNINGS})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${inc}/public> PRIVATE ${inc}/private)
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_DEPS})
  endif()
  _corvana_layer_of("${folder}" layer)
  set_target_properties(${name} PROPERTIES CORVANA_FOLDER "${folder}" CORVANA_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY CORVANA_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY CORVANA_CLAIMED_FOLDERS "${folder}")
  if(A_INTERFACE)
    return()
  endif()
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
  cmake_parse_arguments(A "GLOB;TSAN;NO_UNITY" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(CORVANA_TSAN_ONLY AND NOT A_TSAN)
    return()
  endif()
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(APPEND srcs ${globbed})
  endif()
  # Each program's own temporary folder (tests/support/temp_dir.cpp), compiled once.
  if(NOT TARGET corvana_test_temp_dir)
    add_library(corvana_test_temp_dir OBJECT ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp)
    target_compile_options(corvana_test_temp_dir PRIVATE ${CORVANA_WARNINGS})
  endif()
  add_executable(${name} ${srcs} $<TARGET_OBJECTS:corvana_test_temp_dir>)
  if(NOT A_NO_UNITY)
    set_property(GLOBAL APPEND PROPERTY CORVANA_UNITY_TARGETS ${name})
  endif()
  target_compile_options(${name} PRIVATE ${CORVANA_WARNINGS})
  _corvana_test_includes(${name})
  _corvana_test_paths(${name})
  if(CORVANA_SANITIZE)
    target_compile_options(${name} PRIVATE ${CORVANA_TEST_OPTIMIZE})
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  # Leaks of outside libraries that the tests cannot free (tests/support/lsan.supp),
  # unless the program brings its own list.
  set(env ${A_ENV})
  if(NOT env MATCHES "LSAN_OPTIONS=")
    list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp")
  endif()
  # GLib's slice allocator hands freed memory to other threads through locks
  # the thread sanitizer cannot see; through malloc it sees the reuse.
  if("thread" IN_LIST CORVANA_SANITIZE AND NOT env MATCHES "G_SLICE=")
    list(APPEND env "G_SLICE=always-malloc")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()

# corvana_bench(name SOURCES ... DEPS ...): a Google Benchmark program, not run by ctest.
function(corvana_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVANA_WARNINGS})
  _corvana_test_includes(${name})
  _corvana_test_paths(${name})
  if(CORVANA_SANITIZE)
    target_compile_options(${name} PRIVATE ${CORVANA_TEST_OPTIMIZE})
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# --- layering helpers (see the top of this file) ---

function(_corvana_layer_of folder out)
  set(place "${folder}")
  list(FIND CORVANA_LAYERS "${place}" i)
  while(i LESS 0 AND place MATCHES "/")
    string(REGEX REPLACE "/[^/]*$" "" place "${place}")
    list(FIND CORVANA_LAYERS "${place}" i)
  endwhile()
  if(i LESS 0)
    message(FATAL_ERROR "Folder '${folder}' has no layer: add '${place}' to CORVANA_LAYERS in cmake/Corvana.cmake (ARCHITECTURE.md section 2)")
  endif()
  math(EXPR i "${i} + 1")
  list(GET CORVANA_LAYERS ${i} layer)
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# True when path is base or lies below it.
function(_corvana_under path base out)
  string(FIND "${path}/" "${base}/" pos)
  if(pos EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(_corvana_stage_headers name folder private_list sources)
  set(src ${CMAKE_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*.h ${src}/*.hpp)
  # Sub-folders that are libraries of their own keep their headers.
  file(GLOB_RECURSE lists RELATIVE ${src} ${src}/*/CMakeLists.txt)
  set(skip "")
  foreach(l IN LISTS lists)
    get_filename_component(d "${l}" DIRECTORY)
    list(APPEND skip "${d}")
  endforeach()
  get_property(claimed GLOBAL PROPERTY CORVANA_CLAIMED_FOLDERS)
  foreach(c IN LISTS claimed)
    _corvana_under("${c}" "${folder}" below)
    if(below AND NOT c STREQUAL folder)
      file(RELATIVE_PATH d ${src} ${CMAKE_SOURCE_DIR}/${c})
      list(APPEND skip "${d}")
    endif()
  endforeach()
  foreach(h IN LISTS private_list)
    if(NOT EXISTS ${src}/${h})
      message(FATAL_ERROR "${name}: PRIVATE_HEADERS names ${h}, which is not in ${folder}/")
    endif()
  endforeach()

  set(root ${CORVANA_INCLUDE_ROOT}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/public ${root}/private)
  set(checked ${sources})
  foreach(h IN LISTS headers)
    set(own TRUE)
    foreach(d IN LISTS skip)
      _corvana_under("${h}" "${d}" below)
      if(below)
        set(own FALSE)
      endif()
    endforeach()
    if(NOT own)
      continue()
    endif()
    list(APPEND checked ${src}/${h})
    set(side public)
    get_filename_component(base "${h}" NAME)
    get_filename_component(hdir "${h}" DIRECTORY)
    string(REPLACE "/" ";" parts "${hdir}")
    foreach(p IN LISTS parts)
      if(p IN_LIST CORVANA_PRIVATE_PLACES)
        set(side private)
      endif()
    endforeach()
    if(base STREQUAL "internal.h" OR base MATCHES "_internal\\.(h|hpp)$" OR h IN_LIST private_list)
      set(side private)
    endif()
    set(link ${root}/${side}/${folder}/${h})
    get_filename_component(linkdir "${link}" DIRECTORY)
    file(MAKE_DIRECTORY ${linkdir})
    file(CREATE_LINK ${src}/${h} ${link} SYMBOLIC)
  endforeach()

  # A quoted include that climbs out of its folder would go around the above.
  foreach(f IN LISTS checked)
    file(STRINGS "${f}" climbs REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    if(climbs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} "${f}")
      message(FATAL_ERROR "${rel}: include by the folder path (\"platform/ui/window.h\"), not with \"../\": ${climbs}")
    endif()
  endforeach()
endfunction()

# A test or benchmark program under tests/unit/<folder> or bench/<folder> sees
# every header of the libraries of that folder (linked or not), the public ones
# of what it links, its own folder and the tests/ tree.
function(_corvana_test_includes name)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^(tests/unit|bench)/" "" folder "${rel}")
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR} ${CORVANA_INCLUDE_ROOT}/tree)
  get_property(libs GLOBAL PROPERTY CORVANA_LIBRARIES)
  foreach(lib IN LISTS libs)
    get_target_property(libFolder ${lib} CORVANA_FOLDER)
    _corvana_under("${libFolder}" "${folder}" a)
    _corvana_under("${folder}" "${libFolder}" b)
    if(a OR b)
      list(APPEND dirs ${CORVANA_INCLUDE_ROOT}/${lib}/public ${CORVANA_INCLUDE_ROOT}/${lib}/private)
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${dirs})
endfunction()

# The tree's and the build's folders reach tests and benchmarks through
# tests/support/test_paths.h (included into each of their files) and one
# generated object, not as -D definitions: a compile line with an absolute path
# would miss the compiler cache in every other clone. The program's own folder
# under the tree is relative and stays on the line.
function(_corvana_test_paths name)
  if(NOT TARGET corvana_test_paths)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/test_paths.cpp.in ${CMAKE_BINARY_DIR}/generated/test_paths.cpp @ONLY)
    add_library(corvana_test_paths OBJECT ${CMAKE_BINARY_DIR}/generated/test_paths.cpp)
    target_include_directories(corvana_test_paths PRIVATE ${CORVANA_INCLUDE_ROOT}/tree)
  endif()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:corvana_test_paths>)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE CORVANA_TEST_FOLDER="${rel}")
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include tests/support/test_paths.h>")
endfunction()

# Run once the whole tree is read: every link between our libraries goes downward.
function(_corvana_check_layers)
  get_property(libs GLOBAL PROPERTY CORVANA_LIBRARIES)
  foreach(lib IN LISTS libs)
    get_target_property(layer ${lib} CORVANA_LAYER)
    get_target_property(type ${lib} TYPE)
    set(deps "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${lib} LINK_LIBRARIES)
    endif()
    get_target_property(ideps ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS deps ideps)
      if(dep AND TARGET ${dep} AND dep IN_LIST libs)
        get_target_property(depLayer ${dep} CORVANA_LAYER)
        get_target_property(f ${lib} CORVANA_FOLDER)
        get_target_property(df ${dep} CORVANA_FOLDER)
        if(depLayer GREATER layer)
          message(FATAL_ERROR "${lib} (${f}, layer ${layer}) links ${dep} (${df}, layer ${depLayer}): a folder uses only the layers below it (ARCHITECTURE.md section 2)")
        endif()
        # The services' layer lies between uilib/base and the rest of uilib only
        # to keep them off the controls; uilib itself stays below every service.
        _corvana_under("${f}" uilib inUi)
        _corvana_under("${df}" uilib depInUi)
        _corvana_under("${df}" platform depInPlatform)
        if(inUi AND NOT depInUi AND NOT depInPlatform)
          message(FATAL_ERROR "${lib} (${f}) links ${dep} (${df}): uilib uses only platform/ and its own libraries (ARCHITECTURE.md section 2)")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# Run once the whole tree is read: no target of the tree compiles with the source
# root on its include path (that would reach every private header).
function(_corvana_check_root_includes dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    set(dirs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      get_target_property(dirs ${t} INCLUDE_DIRECTORIES)
    endif()
    get_target_property(idirs ${t} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(d IN LISTS dirs idirs)
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" d "${d}")
      if(d STREQUAL CMAKE_SOURCE_DIR OR d STREQUAL "${CMAKE_SOURCE_DIR}/")
        message(FATAL_ERROR "${t} has the source root on its include path, which reaches every folder's private headers: use corvana_library, or link the libraries it uses (cmake/Corvana.cmake)")
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _corvana_check_root_includes(${sub})
  endforeach()
endfunction()

function(_corvana_check_tree)
  _corvana_check_layers()
  _corvana_check_root_includes(${CMAKE_SOURCE_DIR})
  _corvana_unity_all()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _corvana_check_tree)
