# Velbrook.exe, the Windows host of the desktop shell: a windowed program
# with its icon, version information and manifest; and the service's version
# information, and that of the installer's helper. Included by the app's
# CMakeLists on Windows, after the packed front end (`velbrook_frontend`).

set(windows_host_dir ${CMAKE_CURRENT_LIST_DIR})

# The version of the resources and the installer: the one the shell reports.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/config/app_version.hpp version_line REGEX "app_version = ")
if(NOT version_line MATCHES "\"(([0-9]+)\\.([0-9]+)\\.([0-9]+))\"")
  message(FATAL_ERROR "No version in app/config/app_version.hpp")
endif()
set(VELBROOK_VERSION ${CMAKE_MATCH_1})
set(VELBROOK_VERSION_MAJOR ${CMAKE_MATCH_2})
set(VELBROOK_VERSION_MINOR ${CMAKE_MATCH_3})
set(VELBROOK_VERSION_PATCH ${CMAKE_MATCH_4})

enable_language(RC)
set(VELBROOK_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/velbrook.ico)
set(VELBROOK_MANIFEST_FILE ${windows_host_dir}/velbrook.manifest)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${VELBROOK_ICON_FILE}
  COMMAND Python3::Interpreter ${windows_host_dir}/make-icon ${VELBROOK_ICON_FILE}
  DEPENDS ${windows_host_dir}/make-icon
  COMMENT "Velbrook.exe's icon"
  VERBATIM)
# The version information of every program shipped.
foreach(program_name IN ITEMS Velbrook velbrook-daemon shell-start program-folder-check)
  if(program_name STREQUAL "Velbrook")
    set(program_description "Velbrook")
  elseif(program_name STREQUAL "velbrook-daemon")
    set(program_description "Velbrook enforcement service")
  elseif(program_name STREQUAL "program-folder-check")
    set(program_description "Velbrook installer's folder check")
  else()
    set(program_description "Velbrook installer's app starter")
  endif()
  configure_file(${windows_host_dir}/version_info.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${program_name}_version.rc @ONLY)
endforeach()
target_sources(velbrook-daemon PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/velbrook-daemon_version.rc)
configure_file(${windows_host_dir}/velbrook.rc.in ${CMAKE_CURRENT_BINARY_DIR}/velbrook.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/velbrook.rc PROPERTIES
                            OBJECT_DEPENDS "${VELBROOK_ICON_FILE};${VELBROOK_MANIFEST_FILE};${CMAKE_CURRENT_BINARY_DIR}/Velbrook_version.rc")

file(GLOB windows_host_sources CONFIGURE_DEPENDS ${windows_host_dir}/*.cpp)
add_executable(Velbrook WIN32 ${windows_host_sources} ${CMAKE_CURRENT_BINARY_DIR}/velbrook.rc)
target_include_directories(Velbrook PRIVATE ${windows_host_dir})
target_link_libraries(Velbrook PRIVATE velbrook_frontend shlwapi ole32)
# The main thread's stack reserve: 1 MiB, the system linker's default (the
# context is built on a thread of its own with 8 MiB).
target_link_options(Velbrook PRIVATE -Wl,--stack,1048576)

if(VELBROOK_TEST_HOOKS)
  # The tray under Wine on a display of its own, and a second launch; the
  # screenshots it saves are for a person to look at.
  add_test(NAME tray_under_wine
           COMMAND python3 ${PROJECT_SOURCE_DIR}/testing/windows/tray_under_wine.py $<TARGET_FILE:Velbrook>
                   $<TARGET_FILE:window_control> ${CMAKE_BINARY_DIR}/screenshots)
endif()

include(${PROJECT_SOURCE_DIR}/installer/installer.cmake)
