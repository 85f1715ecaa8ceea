# Read by cpack. CPackDeb puts the project's summary in front of every package's description
# unless that summary is CPack's default; with the default, the first line of each
# package's own description is its summary, as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
