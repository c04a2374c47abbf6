target_sources(v2core PRIVATE
  link/channel.h link/channel.cpp
  link/adapter.h link/adapter.cpp
  link/portnames.h link/portnames.cpp
  link/commands.h
  link/error.h
  link/listener.h
  link/session.h link/session.cpp)
target_sources(v2ui PRIVATE
  link/connectionform.cpp)
if(WIN32)
  # The adapter's latency timer is read from the port's device key.
  target_link_libraries(v2core PUBLIC setupapi)
endif()
