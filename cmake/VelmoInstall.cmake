# What an installation adds beside the program: the desktop entry (with "Open With Velmo" for files
# and folders), the file managers' "Hide with Velmo" action and the application icon. The program
# itself is installed by its own target's rule in src/app.
include(GNUInstallDirs)

set(VELMO_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/resources/desktop)
install(FILES ${VELMO_DESKTOP_DIR}/velmo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELMO_DESKTOP_DIR}/velmo-hide.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
install(FILES ${VELMO_DESKTOP_DIR}/velmo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Velmo Help's page, where the program looks for it beside "bin" (share/velmo/help); a build tree gets a
# copy beside the program (src/app).
install(FILES ${PROJECT_SOURCE_DIR}/resources/help/index.html DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/help)
