# The entry of one release in NEWS.md, written out for a package or a zip:
# the Debian changelog's items, or a plain text for the zips. NEWS.md gives
# each release a heading "## VERSION (DATE)" and its items as "- " lines,
# continued by lines indented two blanks; backticks are dropped.
#
# Included, it defines kelvorin_release_notes(). Run as a script it writes
# one file, for scripts/build-dos:
#
#   cmake -DNEWS=NEWS.md -DVERSION=1.2.0 -DSTYLE=text -DOUTPUT=NEWS.TXT -P cmake/ReleaseNotes.cmake

# Sets result to the release's entry in STYLE "text" (a title line, a blank
# line and the items as in NEWS.md) or "debian" (the items as a Debian
# changelog's "  * " lines). Stops when NEWS.md has no entry for it.
function(kelvorin_release_notes news version style result)
    # The text is taken as one string, not as a list of lines, so that
    # semicolons and brackets in it stay as they are.
    file(READ ${news} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(FIND "\n${text}" "\n## ${version} (" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${news} has no entry \"## ${version} (DATE)\"")
    endif()
    string(SUBSTRING "${text}" ${at} -1 entry)
    string(FIND "${entry}" "\n## " next)
    string(SUBSTRING "${entry}" 0 ${next} entry)
    string(FIND "${entry}" "\n" title_end)
    string(SUBSTRING "${entry}" 3 ${title_end} title)
    math(EXPR title_end "${title_end} - 3")
    string(SUBSTRING "${title}" 0 ${title_end} title)
    string(FIND "${entry}" "\n- " items_at)
    if(items_at EQUAL -1)
        message(FATAL_ERROR "${news}: the entry of ${version} has no items")
    endif()
    math(EXPR items_at "${items_at} + 1")
    string(SUBSTRING "${entry}" ${items_at} -1 items)
    string(STRIP "${items}" items)
    string(REPLACE "`" "" items "${items}")
    if(style STREQUAL "debian")
        string(REPLACE "\n  " "\n    " items "\n${items}")
        string(REPLACE "\n- " "\n  * " items "${items}")
        string(SUBSTRING "${items}" 1 -1 items)
        set(${result} "${items}\n" PARENT_SCOPE)
    else()
        set(${result} "KELVORIN ${title}\n\n${items}\n" PARENT_SCOPE)
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    kelvorin_release_notes(${NEWS} ${VERSION} ${STYLE} notes)
    file(WRITE ${OUTPUT} "${notes}")
endif()
