# Run by `cmake --install`: puts the door's default data files into the door directory without
# ever replacing one the sysop may have changed. A file that is missing, or the same as the
# new default, is installed; one that differs is kept, and the new default goes beside it as
# NAME.new, with a line that says so. The keyword database's two files count as one: when
# either was changed both are kept, so that a compiled pair is never split.
#
# Set before including: zolvara_door (the door directory), zolvara_singles (files installed
# each on its own) and zolvara_pairs (files kept or replaced together).

get_filename_component(zolvara_door "${zolvara_door}" ABSOLUTE)  # "prefix/." as "prefix"

function(zolvara_differs source target result)
  set(${result} FALSE PARENT_SCOPE)
  if(EXISTS "${target}" OR IS_SYMLINK "${target}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${source}" "${target}"
      RESULT_VARIABLE same OUTPUT_QUIET ERROR_QUIET)
    if(NOT same EQUAL 0)
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# The files of one group: all installed, or all kept with NAME.new beside them.
function(zolvara_install_group)
  set(changed FALSE)
  set(names)
  foreach(source IN LISTS ARGN)
    get_filename_component(name "${source}" NAME)
    list(APPEND names "${name}")
    zolvara_differs("${source}" "${zolvara_door}/${name}" differs)
    if(differs)
      set(changed TRUE)
    endif()
  endforeach()
  list(JOIN names " and " together)
  foreach(source IN LISTS ARGN)
    get_filename_component(name "${source}" NAME)
    if(changed)
      file(INSTALL DESTINATION "${zolvara_door}" TYPE FILE RENAME "${name}.new" FILES "${source}")
      if(EXISTS "${zolvara_door}/${name}" OR IS_SYMLINK "${zolvara_door}/${name}")
        if(ARGC GREATER 1)
          set(why "${together} are kept together, and one of them differs from the default")
        else()
          set(why "it differs from the default")
        endif()
        message(STATUS "Kept: ${zolvara_door}/${name} (${why}); "
                       "the new default is ${name}.new beside it")
      endif()
    else()
      file(INSTALL DESTINATION "${zolvara_door}" TYPE FILE FILES "${source}")
    endif()
  endforeach()
endfunction()

foreach(source IN LISTS zolvara_singles)
  zolvara_install_group("${source}")
endforeach()
if(zolvara_pairs)
  zolvara_install_group(${zolvara_pairs})
endif()
