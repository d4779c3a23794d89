# Build helpers shared by every folder.
#
# A library a host links (one call, after the target's own set-up):
#
#   pelko_install_library(TARGET App PKGCONFIG_NAME pelko-app
#                         DESCRIPTION "the logic library" [EXPORT_NAME App])
#
#   installs the shared library (VERSION/SOVERSION, RUNPATH $ORIGIN), exports it
#   as Pelko::<EXPORT_NAME> (default: the target's name) in find_package(Pelko),
#   makes the same Pelko:: name an alias inside this build, and writes
#   <PKGCONFIG_NAME>.pc. Include directories of the source or build tree become
#   the installed include root include/pelko. PUBLIC link dependencies (what the
#   library's public headers expose) turn into the package's find_dependency()
#   calls and the .pc file's Requires: our own libraries by their
#   PKGCONFIG_NAME, outside ones through the table in
#   pelko_external_dependency() below (add a line there for a new package).
#   PRIVATE ones (what only the library's own code calls) are link-only: the
#   installed shared library records them itself (NEEDED, found by its run
#   path), so a host's link line and the package leave them out; the .pc file
#   names our own under Requires.private, outside ones under Libs.private.
#
# The headers a host includes (a folder's public headers):
#
#   pelko_public_headers(a.h b.h ...)                   this folder's headers
#   pelko_public_headers(ALL)                           every .h of this folder
#   pelko_public_headers(BASE ${gen_dir} FILES x.pb.h)  generated headers
#
#   installs them under include/pelko/ with the path the code includes them by
#   ("platform/event_loop.h" -> include/pelko/platform/event_loop.h), relative
#   to the project's root (or to BASE). A public header may include only public
#   headers: CI compiles every installed header on its own.
#
# pelko_finish_install() (called once, at the end of the root CMakeLists.txt)
# writes the package files from what the calls above recorded.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PELKO_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/pelko)
set(PELKO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pelko)

# Warnings for the project's own code (generated code is exempt); errors only
# with PELKO_WERROR, which our scripts and CI turn on.
function(pelko_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(PELKO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# pelko_add_test(NAME name SOURCES a.cc b.cc [LIBS x y] [LABELS l])
# The label tsan puts the test among those `scripts/pelko.sh test-tsan` runs.
# One GoogleTest executable; every TEST in it becomes a ctest case.
function(pelko_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  pelko_warnings(${T_NAME})
  if("tsan" IN_LIST T_LABELS)
    # Tests labelled tsan also run under ThreadSanitizer (target pelko_tsan_tests).
    if(NOT TARGET pelko_tsan_tests)
      add_custom_target(pelko_tsan_tests)
    endif()
    add_dependencies(pelko_tsan_tests ${T_NAME})
  endif()
  if(T_LABELS)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# An outside package an installed library links: its imported target, its
# pkg-config name (empty: none; then LIBS are the flags), its find_dependency()
# arguments, and the flags that name it under Libs.private when a library
# links it privately (PRIVATE_LIBS; default LIBS): by flags, not under
# Requires.private, so that pkg-config does not need the package's own .pc
# file and what that requires in turn.
function(pelko_external_dependency target)
  cmake_parse_arguments(D "" "PKGCONFIG;LIBS;PRIVATE_LIBS" "FIND" ${ARGN})
  if(NOT D_PRIVATE_LIBS)
    set(D_PRIVATE_LIBS "${D_LIBS}")
  endif()
  set_property(GLOBAL PROPERTY "PELKO_EXT_PC_${target}" "${D_PKGCONFIG}")
  set_property(GLOBAL PROPERTY "PELKO_EXT_LIBS_${target}" "${D_LIBS}")
  set_property(GLOBAL PROPERTY "PELKO_EXT_PRIVATE_LIBS_${target}" "${D_PRIVATE_LIBS}")
  set_property(GLOBAL PROPERTY "PELKO_EXT_FIND_${target}" "${D_FIND}")
  set_property(GLOBAL PROPERTY "PELKO_EXT_KNOWN_${target}" TRUE)
endfunction()

pelko_external_dependency(Threads::Threads LIBS -pthread FIND Threads)
pelko_external_dependency(protobuf::libprotobuf PKGCONFIG protobuf FIND Protobuf PRIVATE_LIBS -lprotobuf)
pelko_external_dependency(SQLite::SQLite3 PKGCONFIG sqlite3 FIND SQLite3 PRIVATE_LIBS -lsqlite3)
pelko_external_dependency(nlohmann_json::nlohmann_json PKGCONFIG nlohmann_json FIND nlohmann_json 3)
pelko_external_dependency(SDBusCpp::sdbus-c++ PKGCONFIG sdbus-c++ FIND sdbus-c++ PRIVATE_LIBS -lsdbus-c++)

function(pelko_install_library)
  cmake_parse_arguments(L "" "TARGET;PKGCONFIG_NAME;DESCRIPTION;EXPORT_NAME" "" ${ARGN})
  if(NOT L_TARGET OR NOT L_PKGCONFIG_NAME OR NOT L_DESCRIPTION)
    message(FATAL_ERROR "pelko_install_library: TARGET, PKGCONFIG_NAME and DESCRIPTION are needed")
  endif()
  if(NOT L_EXPORT_NAME)
    set(L_EXPORT_NAME ${L_TARGET})
  endif()
  set_target_properties(${L_TARGET} PROPERTIES
    EXPORT_NAME ${L_EXPORT_NAME}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN"
    PELKO_PKGCONFIG_NAME ${L_PKGCONFIG_NAME}
    PELKO_DESCRIPTION "${L_DESCRIPTION}")
  target_compile_features(${L_TARGET} PUBLIC cxx_std_20)
  add_library(Pelko::${L_EXPORT_NAME} ALIAS ${L_TARGET})
  set_property(GLOBAL APPEND PROPERTY PELKO_INSTALLED_LIBRARIES ${L_TARGET})
endfunction()

function(pelko_public_headers)
  cmake_parse_arguments(H "ALL" "BASE" "FILES" ${ARGN})
  set(files ${H_FILES} ${H_UNPARSED_ARGUMENTS})
  if(H_ALL)
    file(GLOB files RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(H_BASE)
    set(base ${H_BASE})
  else()
    set(base ${PROJECT_SOURCE_DIR})
  endif()
  if(NOT PELKO_INSTALL)
    return()
  endif()
  foreach(file ${files})
    if(IS_ABSOLUTE ${file})
      set(path ${file})
    elseif(H_BASE)
      set(path ${H_BASE}/${file})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endif()
    file(RELATIVE_PATH relative ${base} ${path})
    get_filename_component(dir ${relative} DIRECTORY)
    install(FILES ${path} DESTINATION ${PELKO_INCLUDE_ROOT}/${dir} COMPONENT Development)
  endforeach()
endfunction()

# Include directories of the build and source trees are build-only: wrap each
# plain entry so the installed targets carry only include/pelko.
function(_pelko_build_only_includes target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT dirs)
    return()
  endif()
  set(fixed)
  foreach(dir ${dirs})
    if(dir MATCHES "^\\$<(BUILD|INSTALL)_INTERFACE:")
      list(APPEND fixed "${dir}")
    else()
      list(APPEND fixed "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${fixed}")
endfunction()

function(_pelko_write_pkgconfig target requires libs private_requires private_libs)
  get_target_property(name ${target} PELKO_PKGCONFIG_NAME)
  get_target_property(description ${target} PELKO_DESCRIPTION)
  get_target_property(output ${target} OUTPUT_NAME)
  if(NOT output)
    set(output ${target})
  endif()
  # The prefix is found from the .pc file's own place, so an installed tree
  # can move (cmake --install --prefix DIR).
  file(RELATIVE_PATH up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" up "${up}")
  foreach(list requires libs private_requires private_libs)
    list(REMOVE_DUPLICATES ${list})
    list(JOIN ${list} " " ${list}_text)
  endforeach()
  if(libs_text)
    string(PREPEND libs_text " ")
  endif()
  set(requires_private_line)
  if(private_requires_text)
    set(requires_private_line "Requires.private: ${private_requires_text}\n")
  endif()
  set(libs_private_line)
  if(private_libs_text)
    set(libs_private_line "Libs.private: ${private_libs_text}\n")
  endif()
  set(pc ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
  file(WRITE ${pc}
"prefix=\${pcfiledir}/${up}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${PELKO_INCLUDE_ROOT}

Name: ${name}
Description: ${description}
Version: ${PROJECT_VERSION}
Requires: ${requires_text}
${requires_private_line}Libs: -L\${libdir} -l${output}${libs_text}
${libs_private_line}Cflags: -I\${includedir}
")
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endfunction()

function(pelko_finish_install)
  get_property(targets GLOBAL PROPERTY PELKO_INSTALLED_LIBRARIES)
  if(NOT PELKO_INSTALL OR NOT targets)
    return()
  endif()
  set(finds)
  foreach(target ${targets})
    _pelko_build_only_includes(${target})
    get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
    get_target_property(all_deps ${target} LINK_LIBRARIES)
    if(NOT deps)
      set(deps)
    endif()
    if(NOT all_deps)
      set(all_deps)
    endif()
    set(requires)
    set(libs)
    set(private_requires)
    set(private_libs)
    foreach(dep ${all_deps} ${deps})
      if(dep MATCHES "^\\$<" OR dep MATCHES "^::@")
        continue()  # build-only or link-only entries; CMake's directory markers
      endif()
      set(public FALSE)
      if(dep IN_LIST deps)
        set(public TRUE)
      endif()
      if(TARGET ${dep})
        get_target_property(aliased ${dep} ALIASED_TARGET)
        if(aliased)
          set(dep ${aliased})
        endif()
      endif()
      get_property(known GLOBAL PROPERTY "PELKO_EXT_KNOWN_${dep}")
      set(pc)
      set(flags)
      if(known AND public)
        get_property(pc GLOBAL PROPERTY "PELKO_EXT_PC_${dep}")
        get_property(flags GLOBAL PROPERTY "PELKO_EXT_LIBS_${dep}")
        get_property(find GLOBAL PROPERTY "PELKO_EXT_FIND_${dep}")
        list(JOIN find " " find_text)
        list(APPEND finds "find_dependency(${find_text})")
      elseif(known)
        get_property(flags GLOBAL PROPERTY "PELKO_EXT_PRIVATE_LIBS_${dep}")
      elseif(TARGET ${dep} AND dep IN_LIST targets)
        get_target_property(pc ${dep} PELKO_PKGCONFIG_NAME)
      elseif(NOT public AND NOT TARGET ${dep} AND NOT dep MATCHES "::")
        set(flags -l${dep})  # a system library by its name (dl)
      else()
        message(FATAL_ERROR "${target} links ${dep}, which is neither an installed library "
                            "(pelko_install_library) nor a known outside package "
                            "(pelko_external_dependency in cmake/PelkoTargets.cmake)")
      endif()
      if(public)
        list(APPEND requires ${pc})
        list(APPEND libs ${flags})
      else()
        list(APPEND private_requires ${pc})
        list(APPEND private_libs ${flags})
      endif()
    endforeach()
    _pelko_write_pkgconfig(${target} "${requires}" "${libs}" "${private_requires}" "${private_libs}")
  endforeach()
  list(REMOVE_DUPLICATES finds)
  list(JOIN finds "\n" PELKO_FIND_DEPENDENCIES)

  install(TARGETS ${targets} EXPORT PelkoTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
    INCLUDES DESTINATION ${PELKO_INCLUDE_ROOT})
  install(EXPORT PelkoTargets NAMESPACE Pelko:: DESTINATION ${PELKO_CMAKE_DIR} COMPONENT Development)
  file(WRITE ${PROJECT_BINARY_DIR}/PelkoConfig.cmake.in
"# find_package(Pelko CONFIG): the Pelko SDK's libraries as Pelko:: targets.
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
@PELKO_FIND_DEPENDENCIES@
include(\"\${CMAKE_CURRENT_LIST_DIR}/PelkoTargets.cmake\")
check_required_components(Pelko)
")
  configure_package_config_file(${PROJECT_BINARY_DIR}/PelkoConfig.cmake.in
    ${PROJECT_BINARY_DIR}/PelkoConfig.cmake INSTALL_DESTINATION ${PELKO_CMAKE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/PelkoConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/PelkoConfig.cmake ${PROJECT_BINARY_DIR}/PelkoConfigVersion.cmake
    DESTINATION ${PELKO_CMAKE_DIR} COMPONENT Development)
endfunction()
