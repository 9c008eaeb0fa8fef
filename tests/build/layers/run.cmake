# cmake -DCORVANA_SOURCE_DIR=... -DWORK_DIR=... -P run.cmake
# Each row: the case library's folder, what it links, and "accepted" or the
# words the refusal must contain.
set(rows
  "kivo|uilib_base|accepted"
  "kivo|uilib_paint|links uilib_paint"
  "kivo|uilib_controls|links uilib_controls"
  "meetsdk|uilib_windows|links uilib_windows"
  "owtroomclient|uilib|links uilib "
  "kivosdk|kivo|accepted"
  "adapters|uilib_controls|accepted"
  "uilib/paint|kivo|uilib uses only platform/"
  "uilib/windows|uilib_controls|accepted"
  "uilib/paint|uilib_controls|links uilib_controls"
  "uilib/controls|uilib_windows|links uilib_windows"
  "uilib/windows|uilib_richedit|links uilib_richedit"
  "platform/ui|uilib_base|links uilib_base")
set(failed 0)
set(n 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 folder)
  list(GET cells 1 dep)
  list(GET cells 2 expect)
  math(EXPR n "${n} + 1")
  set(dir ${WORK_DIR}/row${n})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CORVANA_SOURCE_DIR}/tests/build/layers -B ${dir} -G Ninja
            -DCORVANA_CMAKE_DIR=${CORVANA_SOURCE_DIR}/cmake -DCASE_FOLDER=${folder} -DCASE_DEP=${dep}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
  if(expect STREQUAL "accepted")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${folder} linking ${dep} was refused: ${text}")
      set(failed 1)
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${folder} linking ${dep} was accepted")
    set(failed 1)
  else()
    string(FIND "${text}" "${expect}" at)
    if(at LESS 0)
      message(SEND_ERROR "${folder} linking ${dep} was refused without '${expect}': ${text}")
      set(failed 1)
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
