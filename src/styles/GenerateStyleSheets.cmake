cmake_policy(VERSION 3.16)
# Writes every built-in style sheet and its image sources from the shared template,
# the image templates and the colour table (run as a build step with cmake -P):
#   -DTABLE=colours.txt -DTEMPLATE=sheet.qss.in -DIMAGES=<dir of *.svg.in> -DOUT=<dir>
# Gives OUT/css/<name>.css (ASCII, CR LF line ends) and OUT/svg/<name>/<image>.svg,
# where every @Column@ of a template is that sheet's colour and @Name@ its file name.
include(${CMAKE_CURRENT_LIST_DIR}/StyleSheetTable.cmake)
tarsel_read_style_table(${TABLE} sheet)

file(READ ${TEMPLATE} sheet_template)
file(GLOB image_templates ${IMAGES}/*.svg.in)

# A placeholder that names no column would silently become empty.
set(known Name ${sheet_COLUMNS})
foreach(text_file ${TEMPLATE} ${image_templates})
  file(READ ${text_file} text)
  string(REGEX MATCHALL "@[A-Za-z]+@" used "${text}")
  foreach(placeholder IN LISTS used)
    string(REPLACE "@" "" column ${placeholder})
    if(NOT column IN_LIST known)
      message(FATAL_ERROR "${text_file}: ${placeholder} is not a column of ${TABLE}")
    endif()
  endforeach()
endforeach()
if(sheet_template MATCHES "\r")
  message(FATAL_ERROR "${TEMPLATE}: keep the template in LF line ends; the sheets get CR LF")
endif()

foreach(Name IN LISTS sheet_NAMES)
  set(index 0)
  foreach(column IN LISTS sheet_COLUMNS)
    list(GET sheet_${Name} ${index} ${column})
    math(EXPR index "${index} + 1")
  endforeach()

  string(CONFIGURE "${sheet_template}" sheet @ONLY)
  string(REPLACE "\n" "\r\n" sheet "${sheet}")
  file(WRITE ${OUT}/css/${Name}.css "${sheet}")

  foreach(image_template IN LISTS image_templates)
    get_filename_component(image ${image_template} NAME)
    string(REGEX REPLACE "\\.in$" "" image ${image})
    file(READ ${image_template} svg)
    string(CONFIGURE "${svg}" svg @ONLY)
    file(WRITE ${OUT}/svg/${Name}/${image} "${svg}")
  endforeach()
endforeach()
