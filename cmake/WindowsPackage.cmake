# The Windows download: `cpack -G ZIP` in a Windows build directory gives
# kelvorin-VERSION-win64.zip (win32 for the 32-bit build) at the top of the
# build directory, with kelvorin.exe, README.txt and LICENSE.txt in one
# folder. `cmake --install` puts the same three files into its prefix. The
# texts get CR LF line ends, which every Notepad shows as lines.

set(KELVORIN_WINDOWS_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/windows-doc)

function(kelvorin_copy_with_crlf source target)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${target} "${text}")
endfunction()

kelvorin_copy_with_crlf(${CMAKE_CURRENT_SOURCE_DIR}/README.md ${KELVORIN_WINDOWS_DOC_DIR}/README.txt)
kelvorin_copy_with_crlf(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${KELVORIN_WINDOWS_DOC_DIR}/LICENSE.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md LICENSE)

install(TARGETS kelvorin RUNTIME DESTINATION .)
install(FILES ${KELVORIN_WINDOWS_DOC_DIR}/README.txt ${KELVORIN_WINDOWS_DOC_DIR}/LICENSE.txt DESTINATION .)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The Kelvorin Project")
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
