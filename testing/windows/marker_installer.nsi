; A small installer for the held installer's test: it writes WHO into the
; file MARKER, so the test sees whose script ran. Built by makensis with
; OUTFILE, WHO and MARKER.
Target amd64-unicode
Name "Marker"
OutFile "${OUTFILE}"
RequestExecutionLevel user
AutoCloseWindow true
Page instfiles

Section
  ; Runs a while after its window shows, its own file still held.
  Sleep 2000
  FileOpen $0 "${MARKER}" w
  FileWrite $0 "${WHO}"
  FileClose $0
SectionEnd
