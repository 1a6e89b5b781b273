# The Windows download: `cpack -G ZIP` in a Windows build directory gives
# kelvorin-VERSION-win64.zip (win32 for the 32-bit build) at the top of the
# build directory, with kelvorin.exe, README.txt (the text for Windows
# users, doc/windows-readme.txt), NEWS.txt (the release's entry of NEWS.md)
# and LICENSE.txt in one folder. `cmake --install` puts the same files into
# its prefix. The texts get CR LF line ends, which every Notepad shows as
# lines.

set(KELVORIN_WINDOWS_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/windows-doc)

function(kelvorin_write_with_crlf text target)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${target} "${text}")
endfunction()

file(READ ${CMAKE_CURRENT_SOURCE_DIR}/doc/windows-readme.txt readme)
string(REPLACE "@VERSION@" "${PROJECT_VERSION}" readme "${readme}")
kelvorin_write_with_crlf("${readme}" ${KELVORIN_WINDOWS_DOC_DIR}/README.txt)
include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ReleaseNotes.cmake)
kelvorin_release_notes(${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md ${PROJECT_VERSION} text news)
kelvorin_write_with_crlf("${news}" ${KELVORIN_WINDOWS_DOC_DIR}/NEWS.txt)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE licence)
kelvorin_write_with_crlf("${licence}" ${KELVORIN_WINDOWS_DOC_DIR}/LICENSE.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/windows-readme.txt NEWS.md LICENSE)

install(TARGETS kelvorin RUNTIME DESTINATION .)
install(FILES ${KELVORIN_WINDOWS_DOC_DIR}/README.txt ${KELVORIN_WINDOWS_DOC_DIR}/NEWS.txt
              ${KELVORIN_WINDOWS_DOC_DIR}/LICENSE.txt DESTINATION .)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The Kelvorin Project")
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
