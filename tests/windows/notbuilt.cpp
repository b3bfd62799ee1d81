// Stands in for a suite that is not built for Windows; see suites.cmake.
