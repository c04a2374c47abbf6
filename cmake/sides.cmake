# Which side a file is on shows in its name: a file of the window (library v2ui, it may touch a
# widget) ends in "form", the designed form ui/unit1 aside; every other file is widget-free.
# Configuring stops on a file built on the wrong side.

# Stops on the first of files, naming it.
function(v2_refuse files reason)
  if(files)
    list(GET files 0 file)
    message(FATAL_ERROR "${file} ${reason}")
  endif()
endfunction()

function(v2_check_sides)
  foreach(target IN ITEMS v2core v2report v2sim unitsim virelan2-cli virelan2-report)
    if(TARGET ${target})
      get_target_property(files ${target} SOURCES)
      list(FILTER files INCLUDE REGEX "form\\.(h|cpp)$|(^|/)unit1\\.(h|cpp)$")
      v2_refuse("${files}" "is a file of the window: it belongs in v2ui, not ${target}")
    endif()
  endforeach()
  get_target_property(files v2ui SOURCES)
  list(FILTER files EXCLUDE REGEX "form\\.(h|cpp)$|(^|/)ui/unit1\\.(h|cpp)$")
  v2_refuse("${files}" "is in the window library v2ui, but its name does not end in form")
endfunction()
