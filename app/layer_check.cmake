# Fails when a file includes one from a layer above its own. Run by the build
# (app/CMakeLists.txt) with
#   ROOT   the app/ folder, which the includes are written from ("ui/kit/x.h")
#   FILES  a file that sets FENMOR_LAYER_core, _frame and _ui, each a list of
#          paths from ROOT, the layers from the bottom up; and, for a layer
#          with levels of its own, FENMOR_LEVELS_<layer>: "name=regex" items
#          from the bottom level up (see "Levels" below)
#   STAMP  touched when every include points down or sideways
# An include that names no listed file (Qt, the standard library, a generated
# header) is not a layer's, so it is left alone.
#
# Levels: inside a layer, a file's level is the first, from the bottom up,
# whose regex matches its path; a file may include its own level and those
# below it. A file that no regex matches has no level and is checked against
# the layers only.
include(${FILES})
set(layers core frame ui)
set(layer_names "the ledger core" "the frame" "the UI")

set(rank 0)
foreach(layer ${layers})
  set(level_names_${layer} "")
  foreach(level ${FENMOR_LEVELS_${layer}})
    string(REGEX REPLACE "=.*" "" level_name "${level}")
    list(APPEND level_names_${layer} "${level_name}")
  endforeach()
  foreach(file ${FENMOR_LAYER_${layer}})
    set("rank_of_${file}" ${rank})
    set(level 0)
    foreach(item ${FENMOR_LEVELS_${layer}})
      string(REGEX REPLACE "^[^=]*=" "" pattern "${item}")
      if(file MATCHES "${pattern}")
        set("level_of_${file}" ${level})
        break()
      endif()
      math(EXPR level "${level} + 1")
    endforeach()
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The line of `line` in `file`, for a message an editor can jump to.
function(line_number file line out)
  file(READ ${file} text)
  string(FIND "${text}" "${line}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks number)
  math(EXPR number "${number} + 1")
  set(${out} ${number} PARENT_SCOPE)
endfunction()

set(faults "")
set(broken_levels "")
set(rank 0)
foreach(layer ${layers})
  list(GET layer_names ${rank} name)
  foreach(file ${FENMOR_LAYER_${layer}})
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(NOT DEFINED "rank_of_${included}")
        continue()
      endif()
      if(${rank_of_${included}} GREATER rank)
        line_number(${ROOT}/${file} "${line}" number)
        list(GET layer_names ${rank_of_${included}} above)
        string(APPEND faults
          "${ROOT}/${file}:${number}: error: ${name} includes \"${included}\" from ${above}, a layer above it\n")
      elseif(${rank_of_${included}} EQUAL rank AND DEFINED "level_of_${file}" AND DEFINED "level_of_${included}")
        if(NOT ${level_of_${included}} GREATER ${level_of_${file}})
          continue()
        endif()
        line_number(${ROOT}/${file} "${line}" number)
        list(GET level_names_${layer} ${level_of_${file}} here)
        list(GET level_names_${layer} ${level_of_${included}} above)
        string(APPEND faults "${ROOT}/${file}:${number}: error: ${here} includes \"${included}\" from ${above}, "
                             "a level above it in ${name}\n")
        list(APPEND broken_levels ${layer})
      endif()
    endforeach()
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

if(faults)
  # As they are, one a line, so that an editor can jump to each; then the rule.
  message(NOTICE "${faults}")
  # Each layer whose levels were broken, once, with its levels from the bottom up.
  set(levels_text "")
  list(REMOVE_DUPLICATES broken_levels)
  foreach(layer ${broken_levels})
    list(FIND layers ${layer} at)
    list(GET layer_names ${at} name)
    list(JOIN level_names_${layer} ", then " order)
    string(APPEND levels_text " Inside ${name}, each level may include only itself and the levels below it (${order}).")
  endforeach()
  message(FATAL_ERROR "Each layer may include only itself and the layers below it "
                      "(the ledger core, then the frame, then the UI).${levels_text}")
endif()
file(TOUCH ${STAMP})
