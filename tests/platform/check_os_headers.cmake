# Fails when a source file outside platform/ includes an operating-system header: every call
# into the system goes through the platform folder's interfaces. Fails too when platform/
# includes a subsystem's header or base/ one of platform/.
#   cmake -DSOURCE_DIR=... -P check_os_headers.cmake
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/*.c" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(pattern "#[ \t]*include[ \t]*<(unistd\\.h|fcntl\\.h|dirent\\.h|sys/[^>]+|iconv\\.h|spawn\\.h|signal\\.h|csignal|poll\\.h)>")
set(found "")
foreach(source IN LISTS sources)
  # Build trees, the platform folder and peers' suites are not ours to check.
  if(source MATCHES "^(build[^/]*|platform|tests/data|\\.git)/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND found "${source}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " listing)
  message(FATAL_ERROR "operating-system headers outside platform/:\n  ${listing}")
endif()
list(LENGTH sources checked)
message(STATUS "no operating-system header outside platform/ (${checked} files read)")

# The layers below stand on nothing above them: platform/ implements its own headers only and
# includes no subsystem's, the worker messages nothing of either program, and base/ nothing of
# platform/.
set(upward "")
function(find_upward_includes folder included)
  foreach(source IN LISTS sources)
    if(source MATCHES "^${folder}/")
      file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "#[ \t]*include[ \t]*\"${included}")
      foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        list(APPEND upward "${source}: ${line}")
      endforeach()
    endif()
  endforeach()
  set(upward "${upward}" PARENT_SCOPE)
endfunction()
find_upward_includes(platform "(catalogue|sources|preview|requests|app|cli)/")
find_upward_includes(requests "(app|cli)/")
find_upward_includes(base "platform/")
if(upward)
  list(JOIN upward "\n  " listing)
  message(FATAL_ERROR "includes that run up from a lower layer:\n  ${listing}")
endif()
message(STATUS "platform/ includes no subsystem header, base/ nothing of platform/")
