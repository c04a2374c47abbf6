target_sources(v2core PRIVATE
  ui/codepage.h ui/codepage.cpp
  ui/logfile.h ui/logfile.cpp
  ui/logappend.h ui/logappend.cpp
  ui/journal.h ui/journal.cpp
  ui/loglines.h ui/loglines.cpp
  ui/timefmt.h ui/timefmt.cpp)
target_sources(v2ui PRIVATE
  ui/unit1.h ui/unit1.cpp
  ui/applicationform.h ui/applicationform.cpp
  ui/endingform.h ui/endingform.cpp
  ui/memoform.h ui/memoform.cpp
  ui/opendialogform.h ui/opendialogform.cpp
  ui/filedialogform.h ui/filedialogform.cpp
  ui/artworkform.h ui/artworkform.cpp
  ui/controlsform.h
  ui/listenerform.h
  ui/hintsform.cpp)
