# Layers as CMake targets. A layer is a static library made of some folders under src/; it may
# include and link only its own folders and the layers it names (and theirs, transitively). The
# layers form a graph: a layer sees only what its named layers reach, not every layer built before it.
#
# Every include is written relative to src/ ("records/ruck.hpp"), so src/ itself is never an
# include root: each layer gets a root of its own in the build tree, build/layers/<layer>/, that
# holds symlinks to its folders only. A layer's include path is its own root plus the roots of the
# layers it reaches, so an include of any other layer's header finds no file and does not compile.

set(TAMSEL_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)
# Folders that some layer owns; a folder inside another layer's folder is left out of that one's root.
set_property(GLOBAL PROPERTY TAMSEL_LAYER_FOLDERS "")

function(tamsel_claim_folders)
  set_property(GLOBAL APPEND PROPERTY TAMSEL_LAYER_FOLDERS ${ARGN})
endfunction()

# Builds build/layers/<name>/<folder> for each folder: a real directory whose entries are symlinks
# to the entries of src/<folder>, except subfolders that another layer owns.
function(tamsel_layer_root name)
  get_property(claimed GLOBAL PROPERTY TAMSEL_LAYER_FOLDERS)
  set(root ${TAMSEL_LAYER_ROOTS}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    set(source ${CMAKE_SOURCE_DIR}/src/${folder})
    if(NOT IS_DIRECTORY ${source})
      continue()
    endif()
    file(MAKE_DIRECTORY ${root}/${folder})
    # Re-run the configuration when an entry appears or goes, so the root follows the folder.
    file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY ${source}/${entry} AND "${folder}/${entry}" IN_LIST claimed)
        continue()
      endif()
      file(CREATE_LINK ${source}/${entry} ${root}/${folder}/${entry} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

# tamsel_layer(NAME FOLDERS folder... [DEPS layer...] [LIBS library...] [PRIVATE_LIBS library...]
#              [PCH header... | PCH_FROM layer])
# FOLDERS must already be claimed (tamsel_claim_folders) when a parent folder is another layer's.
# LIBS are seen by the layer and by every layer above it; PRIVATE_LIBS by the layer's own sources
# only (the layers above still link them, but find none of their headers).
function(tamsel_layer name)
  cmake_parse_arguments(ARG "" "PCH_FROM" "FOLDERS;DEPS;LIBS;PRIVATE_LIBS;PCH" ${ARGN})
  tamsel_layer_root(${name} ${ARG_FOLDERS})
  get_property(claimed GLOBAL PROPERTY TAMSEL_LAYER_FOLDERS)
  set(sources)
  set(headers)
  foreach(folder IN LISTS ARG_FOLDERS)
    # Subfolders that another layer owns, and so their sources, belong to that layer.
    set(excluded)
    foreach(other IN LISTS claimed)
      if(other MATCHES "^${folder}/")
        list(APPEND excluded ${CMAKE_SOURCE_DIR}/src/${other}/)
      endif()
    endforeach()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp
         ${CMAKE_SOURCE_DIR}/src/${folder}/*.hpp)
    foreach(file IN LISTS found)
      set(owned TRUE)
      foreach(prefix IN LISTS excluded)
        string(FIND "${file}" "${prefix}" at)
        if(at EQUAL 0)
          set(owned FALSE)
        endif()
      endforeach()
      if(NOT owned)
        continue()
      elseif(file MATCHES "\\.cpp$")
        list(APPEND sources ${file})
      else()
        file(RELATIVE_PATH header ${CMAKE_SOURCE_DIR}/src ${file})
        list(APPEND headers ${header})
      endif()
    endforeach()
  endforeach()
  set(root ${TAMSEL_LAYER_ROOTS}/${name})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
    if(ARG_PRIVATE_LIBS)
      target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LIBS})
    endif()
    tamsel_warnings(${name})
    if(ARG_PCH)
      target_precompile_headers(${name} PRIVATE ${ARG_PCH})
    elseif(ARG_PCH_FROM)
      target_precompile_headers(${name} REUSE_FROM ${ARG_PCH_FROM})
    endif()
  else()
    # A layer whose folders hold no sources yet still exists, so dependants link uniformly.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_LIBS})
  endif()
  set_property(TARGET ${name} PROPERTY TAMSEL_HEADERS ${headers})
  set_property(GLOBAL APPEND PROPERTY TAMSEL_LAYERS ${name})
endfunction()
