file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/orvane bin/orvane-cli share/man/man1/orvane-cli.1
             share/orvane/orvane2.ico share/applications/orvane.desktop
             share/icons/hicolor/scalable/apps/orvane.svg)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The installed man page carries the project's version, as --version does.
file(STRINGS "${PREFIX}/share/man/man1/orvane-cli.1" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"orvane ${VERSION}\"")
  message(FATAL_ERROR "the man page's title line does not name version ${VERSION}: ${title}")
endif()
