# The Windows installer, Velbrook_<version>_x64-setup.exe in build/<preset>/installer:
# makensis packs Velbrook.exe, velbrook-daemon.exe, shell-start.exe and program-folder-check.exe,
# copies of them without their debugging sections. Included by the Windows host's CMake file, which
# sets VELBROOK_VERSION and the icon.

find_program(MAKENSIS makensis REQUIRED)
# What the installer runs to have the desktop shell start the app.
add_executable(shell_start ${CMAKE_CURRENT_LIST_DIR}/shell_start.cpp ${CMAKE_BINARY_DIR}/app/shell-start_version.rc)
set_target_properties(shell_start PROPERTIES OUTPUT_NAME shell-start)
target_link_libraries(shell_start PRIVATE ole32 oleaut32 uuid)
# What the installer asks, before it writes anything, whether the folder
# chosen may take the programs.
add_executable(program_folder_check ${CMAKE_CURRENT_LIST_DIR}/program_folder_check.cpp
               ${CMAKE_BINARY_DIR}/app/program-folder-check_version.rc)
set_target_properties(program_folder_check PROPERTIES OUTPUT_NAME program-folder-check)
target_link_libraries(program_folder_check PRIVATE velbrook_pal)

set(installer_dir ${CMAKE_BINARY_DIR}/installer)
set(VELBROOK_INSTALLER ${installer_dir}/Velbrook_${VELBROOK_VERSION}_x64-setup.exe)

# A release signs the programs it packs, the uninstaller and then the
# installer, with an Authenticode certificate (scripts/release-windows sets it); without one
# nothing is signed.
set(VELBROOK_AUTHENTICODE_CERT "" CACHE FILEPATH
    "PKCS#12 file of the Authenticode certificate to sign with (its password in VELBROOK_AUTHENTICODE_PASSWORD at build time); empty: unsigned")
set(sign_payload "")
set(sign_installer "")
set(sign_uninstaller "")
set(signing_certificate "")
if(VELBROOK_AUTHENTICODE_CERT)
  set(sign ${PROJECT_SOURCE_DIR}/scripts/lib/authenticode-sign ${VELBROOK_AUTHENTICODE_CERT})
  # makensis signs the uninstaller it makes before it packs it.
  set(sign_uninstaller -DSIGN_TOOL=${PROJECT_SOURCE_DIR}/scripts/lib/authenticode-sign
                       -DSIGN_CERTIFICATE=${VELBROOK_AUTHENTICODE_CERT})
  foreach(program IN ITEMS Velbrook velbrook-daemon shell-start program-folder-check)
    list(APPEND sign_payload COMMAND ${sign} ${installer_dir}/payload/${program}.exe)
  endforeach()
  set(sign_installer COMMAND ${sign} ${VELBROOK_INSTALLER})
  set(signing_certificate ${VELBROOK_AUTHENTICODE_CERT} ${PROJECT_SOURCE_DIR}/scripts/lib/authenticode-sign)
endif()

add_custom_command(
  OUTPUT ${VELBROOK_INSTALLER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${installer_dir}/payload
  COMMAND ${CMAKE_STRIP} -o ${installer_dir}/payload/Velbrook.exe $<TARGET_FILE:Velbrook>
  COMMAND ${CMAKE_STRIP} -o ${installer_dir}/payload/velbrook-daemon.exe $<TARGET_FILE:velbrook-daemon>
  COMMAND ${CMAKE_STRIP} -o ${installer_dir}/payload/shell-start.exe $<TARGET_FILE:shell_start>
  COMMAND ${CMAKE_STRIP} -o ${installer_dir}/payload/program-folder-check.exe $<TARGET_FILE:program_folder_check>
  ${sign_payload}
  COMMAND ${MAKENSIS} -V2 -DVERSION=${VELBROOK_VERSION} -DOUTFILE=${VELBROOK_INSTALLER}
          -DAPP_EXE=${installer_dir}/payload/Velbrook.exe -DDAEMON_EXE=${installer_dir}/payload/velbrook-daemon.exe
          -DSHELL_START_EXE=${installer_dir}/payload/shell-start.exe
          -DFOLDER_CHECK_EXE=${installer_dir}/payload/program-folder-check.exe
          -DICON_FILE=${VELBROOK_ICON_FILE} ${sign_uninstaller} ${CMAKE_CURRENT_LIST_DIR}/velbrook.nsi
  ${sign_installer}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/velbrook.nsi Velbrook velbrook-daemon shell_start program_folder_check
          ${VELBROOK_ICON_FILE}
          ${signing_certificate}
  COMMENT "Windows installer ${VELBROOK_INSTALLER}"
  VERBATIM)
add_custom_target(installer ALL DEPENDS ${VELBROOK_INSTALLER})

if(VELBROOK_TEST_HOOKS)
  # The installer's test under Wine asks the installed service over its pipe.
  add_test(NAME installer_under_wine
           COMMAND python3 ${PROJECT_SOURCE_DIR}/testing/windows/installer_under_wine.py ${VELBROOK_INSTALLER}
                   $<TARGET_FILE:pipe_status>)
  # Every page of the installer and the uninstaller's refusal on a display,
  # worked through their buttons; the screenshots are for a person to look at.
  add_test(NAME installer_pages_under_wine
           COMMAND python3 ${PROJECT_SOURCE_DIR}/testing/windows/installer_pages_under_wine.py ${VELBROOK_INSTALLER}
                   $<TARGET_FILE:window_control> ${CMAKE_BINARY_DIR}/screenshots)
  # The switches, with stand-ins for both programs (echo_args answers the
  # service's --install with success).
  add_executable(record_args ${PROJECT_SOURCE_DIR}/testing/windows/record_args.cpp)
  add_test(NAME installer_switches_under_wine
           COMMAND python3 ${PROJECT_SOURCE_DIR}/testing/windows/installer_switches.py
                   ${CMAKE_CURRENT_LIST_DIR}/velbrook.nsi ${VELBROOK_ICON_FILE} $<TARGET_FILE:record_args>
                   $<TARGET_FILE:echo_args> $<TARGET_FILE:shell_start> $<TARGET_FILE:program_folder_check>
                   $<TARGET_FILE:window_control>)
endif()
