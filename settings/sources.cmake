target_sources(v2core PRIVATE
  settings/strtoint.h settings/strtoint.cpp
  settings/fields.h settings/fields.cpp
  settings/image.h settings/image.cpp
  settings/session.h settings/session.cpp
  settings/inifile.h settings/inifile.cpp
  settings/settingsfile.h settings/settingsfile.cpp
  settings/site.h settings/site.cpp
  settings/commission.h settings/commission.cpp)
target_sources(v2ui PRIVATE
  settings/controlsform.cpp
  settings/transferform.cpp
  settings/filemenuform.cpp
  settings/reportmenuform.cpp
  settings/siteform.h settings/siteform.cpp)

# The printable report: settings files laid out as a PDF.  It needs the GUI module (fonts, the
# PDF writer) but no widgets, so both the window and the command line link it.
add_library(v2report STATIC settings/report.h settings/report.cpp)
target_include_directories(v2report PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(v2report PUBLIC v2core Qt6::Gui)
target_link_libraries(v2ui PUBLIC v2report)
