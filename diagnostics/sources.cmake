target_sources(v2core PRIVATE
  diagnostics/telemetry.h diagnostics/telemetry.cpp)
target_sources(v2ui PRIVATE
  diagnostics/chartform.h diagnostics/chartform.cpp
  diagnostics/panelform.cpp)
