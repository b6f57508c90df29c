@echo off
rem Smoke check of a Windows build of mgxrename, run on Windows itself: it
rem writes two folders of sample recordings, runs the tool over one in
rem directory mode and on one game of the other in single-file mode, with
rem the answer 1 piped in, and compares what the tool printed with the
rem transcripts beside this script, byte for byte (fc /b), and the names
rem the games have afterwards with names.expected.
rem
rem   smoke.cmd TOOL_FOLDER SAMPLE_WRITER [HELPER]
rem
rem TOOL_FOLDER    the folder that holds mgxrename.exe
rem SAMPLE_WRITER  the fixture's sample writer, make_samples.exe
rem HELPER         the test build's windows_helper.exe, whose "same"
rem                compares two files byte for byte in place of fc /b
rem                (wine's fc finds any two files the same)
rem
rem Ends with 0 when everything matches, 1 on any difference, 2 when the
rem check cannot run.
setlocal
set "here=%~dp0"
set "tool=%~f1\mgxrename.exe"
set "writer=%~f2"
set "helper=%~3"
if "%~2"=="" (
  echo usage: smoke.cmd TOOL_FOLDER SAMPLE_WRITER [HELPER]
  exit /b 2
)
if not exist "%tool%" (
  echo smoke: no %tool%
  exit /b 2
)
if not exist "%writer%" (
  echo smoke: no %writer%
  exit /b 2
)
if not defined helper (
  rem A comparison that finds two different files the same proves nothing.
  fc /b "%here%directory.expected" "%here%single.expected" > nul 2>&1
  if not errorlevel 1 (
    echo smoke: fc /b finds two different files the same here; name a HELPER
    exit /b 2
  )
)

set "work=%TEMP%\mgxrename-smoke-%RANDOM%%RANDOM%"
mkdir "%work%\samples"
mkdir "%work%\single"
"%writer%" "%work%\samples"
if errorlevel 1 exit /b 2
"%writer%" "%work%\single"
if errorlevel 1 exit /b 2

pushd "%work%"
"%tool%" samples\* > directory.txt
echo 1| "%tool%" single\rec_20241105_210004.mgx > single.txt
popd

set failed=0
call :compare directory.expected "%work%\directory.txt"
call :compare single.expected "%work%\single.txt"
call :expect_names samples "%here%names.expected"
if not exist "%work%\single\Kestrel_vs_Tolan.mgx" (
  echo smoke: single-file mode did not rename single\rec_20241105_210004.mgx
  set failed=1
)

if "%failed%"=="0" (
  rmdir /s /q "%work%"
  echo smoke: mgxrename printed and renamed as expected
  exit /b 0
)
echo smoke: what the tool printed and renamed stays in %work%
exit /b 1

rem :compare EXPECTED ACTUAL  compares a transcript beside this script with
rem what the tool printed.
:compare
if defined helper (
  "%helper%" same "%here%%~1" "%~2"
) else (
  fc /b "%here%%~1" "%~2"
)
if errorlevel 1 (
  echo smoke: %~2 differs from %~1
  set failed=1
)
exit /b 0

rem :expect_names FOLDER LIST  checks that the folder holds exactly the
rem files of the list, one name a line.
:expect_names
set listed=0
set present=0
for /f "usebackq delims=" %%n in ("%~2") do (
  set /a listed+=1
  if not exist "%work%\%~1\%%n" (
    echo smoke: %~1\%%n is missing
    set failed=1
  )
)
pushd "%work%\%~1"
for %%f in (*) do set /a present+=1
popd
if not "%listed%"=="%present%" (
  echo smoke: %~1 holds %present% files, not %listed%
  set failed=1
)
exit /b 0
