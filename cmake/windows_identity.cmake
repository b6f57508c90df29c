# The version resource and the application manifest of mgxrename.exe, both
# from the version in project(). The manifest asks for no elevation and
# names the Windows versions the tool is known to run on; it sets neither a
# code page nor long paths, which would change how names are read.

# The package's one-line summary, with a capital, as Explorer shows it.
string(SUBSTRING "${MGXRENAME_SUMMARY}" 0 1 summary_first)
string(SUBSTRING "${MGXRENAME_SUMMARY}" 1 -1 summary_rest)
string(TOUPPER "${summary_first}" summary_first)
set(MGXRENAME_FILE_DESCRIPTION "${summary_first}${summary_rest}")

configure_file(driver/mgxrename.exe.manifest.in mgxrename.exe.manifest @ONLY)
set(manifest ${CMAKE_CURRENT_BINARY_DIR}/mgxrename.exe.manifest)
if(MSVC)
  # The linker embeds a manifest of its own, with the one given merged in;
  # the request for no elevation comes from the given one alone.
  set(MGXRENAME_MANIFEST_RESOURCE "")
  target_sources(mgxrename PRIVATE ${manifest})
  target_link_options(mgxrename PRIVATE /MANIFESTUAC:NO)
else()
  # Resource 1 of type 24 (RT_MANIFEST): the manifest that Windows reads
  # when it starts the program.
  set(MGXRENAME_MANIFEST_RESOURCE "1 24 \"${manifest}\"")
endif()
configure_file(driver/mgxrename.rc.in mgxrename.rc @ONLY)
target_sources(mgxrename PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/mgxrename.rc)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/mgxrename.rc APPEND PROPERTY OBJECT_DEPENDS ${manifest})
