# The Linux install and its Debian package. `cmake --install` installs the
# program, its manual page, the README, the news, the manual and the
# copyright file (the licence, in Debian's form), the examples and the
# shell completions;
# `cpack -G DEB` in a build directory gives kelvorin_VERSION-1_ARCH.deb of
# the same files, for the build's own architecture or, cross-building, for
# the target's, with what only a Debian package has besides: its changelog
# and its lintian overrides.

set(KELVORIN_MAINTAINER "The Kelvorin Team <kelvorin@users.noreply.github.com>")
set(KELVORIN_DEBIAN_REVISION 1)
set(KELVORIN_DOC_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${KELVORIN_DOC_BUILD_DIR})

# Manual page and changelog are gzipped as Debian installs them, without a
# name or time in the gzip header so that the files are the same on every
# build.
function(kelvorin_gzip source target)
    execute_process(COMMAND gzip -9nc INPUT_FILE ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${source}: ${failed}")
    endif()
endfunction()

# The manual page's header carries the version of project().
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/kelvorin.1.in ${KELVORIN_DOC_BUILD_DIR}/kelvorin.1 @ONLY)
kelvorin_gzip(${KELVORIN_DOC_BUILD_DIR}/kelvorin.1 ${KELVORIN_DOC_BUILD_DIR}/kelvorin.1.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)

# The copyright file, in Debian's machine-readable form, with the licence
# text of LICENSE below its title and copyright lines.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${licence}")
set(copyright_holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]+\n\n" "" licence_terms "${licence}")
string(STRIP "${licence_terms}" licence_terms)
string(REGEX REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REGEX REPLACE "\n" "\n " licence_terms "${licence_terms}")
file(WRITE ${KELVORIN_DOC_BUILD_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${licence_terms}
")

# A changelog with the one entry of this package's version: the items of
# the release in NEWS.md.
include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ReleaseNotes.cmake)
kelvorin_release_notes(${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md ${PROJECT_VERSION} debian release_items)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS NEWS.md)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(KELVORIN_DEB_VERSION ${PROJECT_VERSION}-${KELVORIN_DEBIAN_REVISION})
file(WRITE ${KELVORIN_DOC_BUILD_DIR}/changelog.Debian
"${PROJECT_NAME} (${KELVORIN_DEB_VERSION}) unstable; urgency=medium

${release_items}
 -- ${KELVORIN_MAINTAINER}  ${changelog_date}
")
kelvorin_gzip(${KELVORIN_DOC_BUILD_DIR}/changelog.Debian ${KELVORIN_DOC_BUILD_DIR}/changelog.Debian.gz)

install(FILES ${KELVORIN_DOC_BUILD_DIR}/kelvorin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md NEWS.md doc/manual.md ${KELVORIN_DOC_BUILD_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A crontab line and a systemd user service and timer for quiet runs, and
# stamp-and-toss with the binkd line and the systemd path unit that run it;
# the script is installed ready to run.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples PATTERN stamp-and-toss EXCLUDE)
install(PROGRAMS examples/stamp-and-toss DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The shell completions, where bash-completion, zsh and fish look for a
# package's own.
install(FILES completions/kelvorin.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kelvorin)
install(FILES completions/_kelvorin DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES completions/kelvorin.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# What only the Debian package holds: a component that a plain install
# leaves out and cpack adds (CPACK_INSTALL_CMAKE_PROJECTS below). The
# package is built here, not uploaded to Debian: there is no Debian bug for
# its first changelog entry to close.
file(WRITE ${KELVORIN_DOC_BUILD_DIR}/lintian-overrides
     "${PROJECT_NAME}: initial-upload-closes-no-bugs [usr/share/doc/${PROJECT_NAME}/changelog.Debian.gz:1]\n")
install(FILES ${KELVORIN_DOC_BUILD_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${PROJECT_NAME} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${KELVORIN_DOC_BUILD_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)

# A stripped install (cpack, or cmake --install --strip) also drops the
# compiler's notes, as Debian's own packages do.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kelvorin\"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"cannot strip the notes from kelvorin\")
    endif()
endif()
")

# The package installs the components by name, never as ALL: an install of
# every component writes the build directory's install_manifest.txt, which
# would then list the package's staging paths in place of the files that
# cmake --install put under its prefix, and the uninstall that reads it
# would miss those. An install of one component writes
# install_manifest_COMPONENT.txt instead.
if(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)
    set(KELVORIN_MAIN_COMPONENT ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
else()
    set(KELVORIN_MAIN_COMPONENT Unspecified)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
    ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_NAME} ${KELVORIN_MAIN_COMPONENT} /
    ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_NAME} debian /)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The Kelvorin Project")
set(CPACK_PACKAGE_CONTACT ${KELVORIN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "restamp packet files in name order")
set(CPACK_PACKAGE_DESCRIPTION "\
Started in a directory, kelvorin finds every packet file there (an MS-DOS
8.3 name ending in .PKT, in any case), orders the names without regard to
case and sets each file's modification time so that the stamps follow the
names: the greatest name gets the current minute, each next name one minute
earlier. Mail and news software that processes packets in stamp order then
takes them in name order.

Contents, sizes, permissions and access times are left as they are, and
read-only files keep their stamps.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVORIN_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

if(NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    # dpkg-shlibdeps knows only the libraries of installed packages of the
    # target's architecture, and the cross compiler's are not such. The
    # binary needs the C library and, on some targets, GCC's support
    # library; Depends names each at the newest symbol version the binary
    # asks of it, read when packaging, as Debian's symbol files give them.
    # Any other library stops the packaging.
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
    else()
        message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackCrossDepends.cmake)
    file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
"if(CPACK_GENERATOR STREQUAL \"DEB\")
    execute_process(COMMAND \"${CMAKE_OBJDUMP}\" -p -T \"${CMAKE_CURRENT_BINARY_DIR}/kelvorin\"
                    OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"cannot read the dynamic section of kelvorin\")
    endif()
    # The newest version of the symbols with this prefix (GLIBC_, GCC_).
    function(newest_symbol_version prefix result)
        string(REGEX MATCHALL \"\\\\(\${prefix}[0-9.]+\\\\)\" versions \"\${dump}\")
        set(newest 0)
        foreach(version IN LISTS versions)
            string(REGEX REPLACE \"[^0-9.]\" \"\" version \"\${version}\")
            if(version VERSION_GREATER newest)
                set(newest \${version})
            endif()
        endforeach()
        set(\${result} \${newest} PARENT_SCOPE)
    endfunction()
    set(depends)
    string(REGEX MATCHALL \"NEEDED +[^\\n]+\" needed \"\${dump}\")
    foreach(entry IN LISTS needed)
        string(REGEX REPLACE \"NEEDED +\" \"\" library \"\${entry}\")
        string(STRIP \"\${library}\" library)
        if(library STREQUAL \"libc.so.6\")
            newest_symbol_version(GLIBC_ version)
            list(APPEND depends \"libc6 (>= \${version})\")
        elseif(library STREQUAL \"libgcc_s.so.1\")
            newest_symbol_version(GCC_ version)
            list(APPEND depends \"libgcc-s1 (>= \${version})\")
        else()
            message(FATAL_ERROR \"kelvorin needs \${library}: add its package to the Depends\")
        endif()
    endforeach()
    list(JOIN depends \", \" CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
")
endif()
include(CPack)
