# The Windows build's suites, run under Wine by scripts/test-windows.
#
# Each suite below is not built for Windows, for the reason given; every other suite is built and
# run there. The Windows branches' own suites live in this folder.

# The application shell
set(corvane_windows_suite_test_singleapplication
    "starts its instances in Linux namespaces and checks POSIX modes; test_singleinstance_win covers Windows")
set(corvane_windows_suite_test_startup
    "starts the program in a Linux process sandbox; test_windows_endtoend starts it on Windows")
set(corvane_windows_suite_test_logpattern "starts the program in a Linux process sandbox")
set(corvane_windows_suite_test_desktopentry "a Wayland compositor's desktop entry")

# The agent link
set(corvane_windows_suite_test_sockettable
    "reads Linux's /proc/net tables; the Windows owner rule has a table test of its own")

# The credential store and the files. The suites that write to the store refuse every store but
# a throwaway one: on Linux the Secret Service keyring of scripts/with-keyring, on Windows the
# Credential Manager of the fresh Wine prefix of scripts/test-windows.
set(corvane_windows_suite_test_configmanager
    "makes folders immutable and checks POSIX modes, which Windows does not have")
set(corvane_windows_suite_test_profilestore
    "limits file sizes with setrlimit and checks POSIX modes, which Windows does not have")

# The window's faults that drive the Secret Service on a private D-Bus session, or set Linux file
# attributes and limits, or Linux accounts.
set(corvane_windows_suite_test_nosecretservice "a D-Bus session without the Secret Service")
set(corvane_windows_suite_test_savefailures "fills the disk with setrlimit file size limits")
set(corvane_windows_suite_test_untrustedagent
    "starts the agent as another Linux account; the Windows owner rule has a table test")
set(corvane_windows_suite_test_latecredentialstore
    "starts and stops the Secret Service on a private D-Bus session")
set(corvane_windows_suite_test_immutableconfigdir "the Linux immutable file attribute")
set(corvane_windows_suite_test_userinput
    "writes only to the throwaway Secret Service keyring of scripts/with-keyring")
set(corvane_windows_suite_test_manyprofiles
    "under Wine the message box it waits for on saving ten thousand profiles never comes; not yet run on Windows")
set(corvane_windows_suite_test_agentfaults
    "under Wine it runs past its five-minute time-out; not yet run on Windows")

# The window
set(corvane_windows_suite_test_corvane
    "its automatic-login cases write only to the throwaway Secret Service keyring of scripts/with-keyring")
set(corvane_windows_suite_test_detaildialog
    "under Wine its case of a link that never reached the agent waits in vain for the failure; not yet run on Windows")
set(corvane_windows_suite_test_notifications
    "a desktop notification service on D-Bus; Windows shows the tray icon's messages")
set(corvane_windows_suite_test_accessibility "AT-SPI on D-Bus")
set(corvane_windows_suite_test_logviewinput "a screen reader on AT-SPI over D-Bus")

# Says why a suite is not built for Windows, and puts in its place a target that is never built,
# so that the folder's own settings for the suite (definitions, dependencies) still apply.
function(corvane_leave_out_on_windows name)
    message(STATUS "${name} is not built for Windows: ${corvane_windows_suite_${name}}")
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/notbuilt.cpp)
endfunction()

# Runs a suite under Wine. A Qt Test program's standard output is lost there when it goes to a
# pipe, so the suite writes its log to a file that the wrapper prints; QT_ variables reach the
# program as WINEQT_ ones.
#
# corvane_add_wine_test(<test name> <suite target> [test functions...])
function(corvane_add_wine_test name target)
    add_test(NAME ${name}
        COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run-suite $<TARGET_FILE:${target}> ${ARGN})
endfunction()

# Runs a suite as corvane_add_wine_test does, in a Wine prefix of its own whose desktop (the
# notification area and its messages included) is on a private X server.
function(corvane_add_wine_desktop_test name target)
    add_test(NAME ${name}
        COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run-on-desktop $<TARGET_FILE:${target}> ${ARGN})
endfunction()
