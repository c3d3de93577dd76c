# The manual page zuv2d-cards(5): docs/cards.md turned into roff by lowdown,
# under the NAME section that man -k and whatis read.
#   cmake -DLOWDOWN=... -DSOURCE=docs/cards.md -DOUTPUT=zuv2d-cards.5 -DVERSION=... -P cards_page.cmake
file(READ "${SOURCE}" text)
# The page's own title is the .TH line; the first heading of the file is the
# title of the Markdown document.
string(REGEX REPLACE "^# [^\n]*\n" "" text "${text}")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
set(combined "${dir}/zuv2d-cards.md")
file(WRITE "${combined}" "# NAME\n\nzuv2d-cards - the cards of a ZUV-2D input deck\n\n# DESCRIPTION\n\n${text}")
execute_process(
  COMMAND "${LOWDOWN}" -s -Tman -M "title=zuv2d-cards" -M "section=5" -M "source=ZUV-2D ${VERSION}"
          -M "volume=ZUV-2D manual" -o "${OUTPUT}" "${combined}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lowdown could not make ${OUTPUT} from ${SOURCE}")
endif()
# The tables' text blocks are set ragged-right, and a deck's path may break
# after examples/: filled and justified in a narrow column, a long word
# would make troff warn "cannot adjust line" on the reader's terminal.
file(READ "${OUTPUT}" page)
string(REPLACE "T{\n" "T{\n.ad l\n" page "${page}")
string(REPLACE "\\fCexamples/" "\\fCexamples/\\:" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
