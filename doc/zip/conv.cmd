@rem Converts the file %1.MEM and says so when it does not convert.
@hexpour %1 > nul
@if errorlevel 1 echo %1 did not convert
