# A source file that no target builds is a mistake (a .cpp put into a
# subfolder that its library's glob does not reach, say): it fails the
# configuration instead of being left out in silence.

# The sources of every target defined in `dir` and below, as absolute paths.
function(intro_sources_of_targets dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT sources)
      continue()
    endif()
    foreach(source ${sources})
      if(source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      list(APPEND found ${path})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    intro_sources_of_targets(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Fails when a .cpp or .c file under one of the given top-level folders is
# not a source of any target.
function(intro_check_sources_built)
  intro_sources_of_targets(${CMAKE_SOURCE_DIR} built)
  set(globs "")
  foreach(folder ${ARGN})
    list(APPEND globs ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  endforeach()
  file(GLOB_RECURSE present CONFIGURE_DEPENDS ${globs})
  set(stray "")
  foreach(file ${present})
    if(NOT file IN_LIST built)
      file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${file})
      string(APPEND stray "\n  ${name}")
    endif()
  endforeach()
  if(stray)
    message(FATAL_ERROR "These sources are built by no target:${stray}\n"
            "A library builds the .cpp files at the top of its folder and of the subfolders "
            "it lists (intro_library SUBDIRS); a test or benchmark suite those of tests/NAME "
            "or bench/NAME. Move the file there, or make its folder part of a target.")
  endif()
endfunction()
