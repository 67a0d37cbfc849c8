@ECHO OFF
REM Converts the file %1.MEM and says so when it does not convert.
HEXPOUR %1
IF ERRORLEVEL 1 ECHO %1 did not convert
