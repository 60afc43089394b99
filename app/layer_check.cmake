# Fails when a file includes one from a layer above its own. Run by the build
# (app/CMakeLists.txt) with
#   ROOT   the app/ folder, which the includes are written from ("ui/kit/x.h")
#   FILES  a file that sets FENMOR_LAYER_core, _frame and _ui, each a list of
#          paths from ROOT, the layers from the bottom up
#   STAMP  touched when every include points down or sideways
# An include that names no listed file (Qt, the standard library, a generated
# header) is not a layer's, so it is left alone.
include(${FILES})
set(layers core frame ui)
set(layer_names "the ledger core" "the frame" "the UI")

set(rank 0)
foreach(layer ${layers})
  foreach(file ${FENMOR_LAYER_${layer}})
    set("rank_of_${file}" ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(faults "")
set(rank 0)
foreach(layer ${layers})
  list(GET layer_names ${rank} name)
  foreach(file ${FENMOR_LAYER_${layer}})
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(NOT DEFINED "rank_of_${included}" OR NOT ${rank_of_${included}} GREATER rank)
        continue()
      endif()
      # The line number, for the message an editor can jump to.
      file(READ ${ROOT}/${file} text)
      string(FIND "${text}" "${line}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" breaks "${before}")
      list(LENGTH breaks number)
      math(EXPR number "${number} + 1")
      list(GET layer_names ${rank_of_${included}} above)
      string(APPEND faults
        "${ROOT}/${file}:${number}: error: ${name} includes \"${included}\" from ${above}, a layer above it\n")
    endforeach()
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

if(faults)
  # As they are, one a line, so that an editor can jump to each; then the rule.
  message(NOTICE "${faults}")
  message(FATAL_ERROR "Each layer may include only itself and the layers below it "
                      "(the ledger core, then the frame, then the UI).")
endif()
file(TOUCH ${STAMP})
