# Resource bundles: files compiled into a program as (type, id) -> bytes.
#
#   corvana_resource_bundle(<target> NAME <bundle name> MANIFEST <file> [PROGRAM])
#
# The manifest has one resource a line, "TYPE ID PATH" (PATH relative to the
# manifest, no spaces; '#' starts a comment). The target is an object library:
# link it straight into the program (target_link_libraries(prog PRIVATE
# <target>)) so that its registration at start-up is never dropped by the
# linker. PROGRAM makes it the program's own bundle (module handle 0).
# Each bundle also gets an explicit registration function,
# sys::ModuleHandle CorvanaResources_<target>(), for code that wants to be sure.
#
# The same file, run with -DCORVANA_RESOURCES_GENERATE=<entries file>, writes
# the generated source at build time.

if(DEFINED CORVANA_RESOURCES_GENERATE)
  include(${CORVANA_RESOURCES_GENERATE})
  # Paths relative to the tree: the same source in every clone, so the
  # compiler cache of one serves the others.
  file(RELATIVE_PATH manifest "${BUNDLE_ROOT}" "${BUNDLE_MANIFEST}")
  set(body "// Generated from ${manifest}; do not edit.\n#include \"platform/sys/resources.h\"\n\nnamespace {\n\n")
  set(table "")
  set(index 0)
  list(LENGTH BUNDLE_ENTRIES n)
  while(index LESS n)
    list(GET BUNDLE_ENTRIES ${index} type)
    math(EXPR i1 "${index} + 1")
    math(EXPR i2 "${index} + 2")
    list(GET BUNDLE_ENTRIES ${i1} id)
    list(GET BUNDLE_ENTRIES ${i2} path)
    file(SIZE "${path}" size)
    # One string literal of escapes: compilers read it far faster than a list of numbers.
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
    math(EXPR k "${index} / 3")
    file(RELATIVE_PATH shown "${BUNDLE_ROOT}" "${path}")
    string(APPEND body "// ${type} ${id}: ${shown}\nconst unsigned char r${k}[] = \"${bytes}\";\n")
    string(APPEND table "    { \"${type}\", ${id}, r${k}, ${size} },\n")
    math(EXPR index "${index} + 3")
  endwhile()
  if(table STREQUAL "")
    string(APPEND body "const sys::ResourceEntry* const entries = nullptr;\nconstexpr size_t entryCount = 0;\n")
  else()
    string(APPEND body "const sys::ResourceEntry entries[] = {\n${table}};\nconstexpr size_t entryCount = sizeof entries / sizeof entries[0];\n")
  endif()
  string(APPEND body "
sys::ModuleHandle Register()
{
    return sys::RegisterResourceBundle(\"${BUNDLE_NAME}\", std::span<const sys::ResourceEntry>(entries, entryCount), ${BUNDLE_PROGRAM});
}

// Registers the bundle when the program starts.
const sys::ModuleHandle registered = Register();

} // namespace

sys::ModuleHandle CorvanaResources_${BUNDLE_TARGET}();
sys::ModuleHandle CorvanaResources_${BUNDLE_TARGET}()
{
    (void)registered;
    return Register();
}
")
  file(WRITE "${BUNDLE_OUTPUT}" "${body}")
  return()
endif()

set(CORVANA_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(corvana_resource_bundle target)
  cmake_parse_arguments(A "PROGRAM" "NAME;MANIFEST" "" ${ARGN})
  if(NOT A_NAME OR NOT A_MANIFEST)
    message(FATAL_ERROR "corvana_resource_bundle(${target}): NAME and MANIFEST are required")
  endif()
  if(NOT A_NAME MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "corvana_resource_bundle(${target}): bundle name '${A_NAME}' may hold only letters, digits, '_', '.' and '-'")
  endif()
  get_filename_component(manifest "${A_MANIFEST}" ABSOLUTE)
  get_filename_component(base "${manifest}" DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")
  file(STRINGS "${manifest}" lines)
  set(entries "")
  set(files "")
  set(seen "")
  set(lineNo 0)
  foreach(line IN LISTS lines)
    math(EXPR lineNo "${lineNo} + 1")
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z0-9_]+)[ \t]+([0-9]+)[ \t]+([^ \t]+)$")
      message(FATAL_ERROR "${manifest}:${lineNo}: expected 'TYPE ID PATH', got '${line}'")
    endif()
    string(TOUPPER "${CMAKE_MATCH_1}" type)
    set(id "${CMAKE_MATCH_2}")
    set(path "${base}/${CMAKE_MATCH_3}")
    if(id LESS 1 OR id GREATER 65535)
      message(FATAL_ERROR "${manifest}:${lineNo}: id ${id} is outside 1..65535")
    endif()
    if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
      message(FATAL_ERROR "${manifest}:${lineNo}: no file ${path}")
    endif()
    if("${type}:${id}" IN_LIST seen)
      message(FATAL_ERROR "${manifest}:${lineNo}: ${type} ${id} is listed twice")
    endif()
    list(APPEND seen "${type}:${id}")
    list(APPEND entries "${type}" "${id}" "${path}")
    list(APPEND files "${path}")
  endforeach()

  if(A_PROGRAM)
    set(program true)
  else()
    set(program false)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(entriesFile ${dir}/entries.cmake)
  set(output ${dir}/${target}_resources.cpp)
  file(CONFIGURE OUTPUT ${entriesFile} CONTENT "set(BUNDLE_NAME \"${A_NAME}\")
set(BUNDLE_TARGET \"${target}\")
set(BUNDLE_PROGRAM ${program})
set(BUNDLE_MANIFEST \"${manifest}\")
set(BUNDLE_ROOT \"${CMAKE_SOURCE_DIR}\")
set(BUNDLE_OUTPUT \"${output}\")
set(BUNDLE_ENTRIES \"${entries}\")
" @ONLY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCORVANA_RESOURCES_GENERATE=${entriesFile} -P ${CORVANA_RESOURCES_SCRIPT}
    DEPENDS ${entriesFile} ${CORVANA_RESOURCES_SCRIPT} ${files}
    COMMENT "Compiling resource bundle ${A_NAME}"
    VERBATIM)
  add_library(${target} OBJECT ${output})
  target_link_libraries(${target} PUBLIC platform_sys)
endfunction()
