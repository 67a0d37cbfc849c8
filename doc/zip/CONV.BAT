@ECHO OFF
REM Converts the file %1.MEM and says so when it does not convert; after
REM Ctrl-C (status 255) it says nothing more.
HEXPOUR %1
IF ERRORLEVEL 255 GOTO END
IF ERRORLEVEL 1 ECHO %1 did not convert
:END
