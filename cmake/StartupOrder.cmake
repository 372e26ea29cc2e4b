# The order of the libraries in the executable's own list, for a faster start.
#
# The dynamic loader looks every symbol up along one list of all the libraries loaded (about
# 240, libmpv brings 228): first those the executable names, in its order, then breadth first.
# A lookup costs about one step per library before the one that defines the symbol, and most
# lookups are libraries binding their own symbols: libcrypto, libepoxy, liblapack, GnuTLS and
# their kind sit near the end of the list, so their lookups take most of the loader's time.
# Naming them first makes every start about 25 ms cheaper (bench/README.md). Each library here
# comes with every library before it that defines a symbol of the same name, and the list keeps
# the loader's own order, so every symbol binds where it did; tests/e2e/test_startup_libraries.py
# checks that against a build without the list. tools/startup-order.py computes the list.
set(SELBRIN_EARLY_LIBRARIES
  libQt6Widgets.so.6 libQt6DBus.so.6 libQt6Gui.so.6 libQt6Core.so.6 libstdc++.so.6 libm.so.6
  libc.so.6 librubberband.so.2 libzimg.so.2 libdbus-1.so.3 libglib-2.0.so.0 libicui18n.so.72
  libicuuc.so.72 libgobject-2.0.so.0 libcairo.so.2 libcodec2.so.1.0 libsphinxbase.so.3
  libflite_cmu_us_awb.so.1 libflite_cmu_us_rms.so.1 libflite_cmu_us_slt.so.1 libflite.so.1
  libgme.so.0 libopenmpt.so.0 libgnutls.so.30 libsrt-gnutls.so.1.5 libnettle.so.8 libdb-5.3.so
  libepoxy.so.0 libsystemd.so.0 libgio-2.0.so.0 libpango-1.0.so.0 libblas.so.3 liblapack.so.3
  libunistring.so.2 libhogweed.so.6 libssl.so.3 libcrypto.so.3 libmbedcrypto.so.7 libmount.so.1
  libFLAC.so.12)

# Names SELBRIN_EARLY_LIBRARIES first in target's list of libraries. Libraries this machine
# lacks are left out: its libmpv does not load them either.
function(selbrin_link_early_libraries target)
  set(names "")
  foreach(soname IN LISTS SELBRIN_EARLY_LIBRARIES)
    unset(early_library)  # else find_library keeps the last one found
    find_library(early_library NAMES ${soname} NO_CACHE)
    if(early_library)
      list(APPEND names "-l:${soname}")
    endif()
  endforeach()
  # Link options come before the objects and libraries on the link line; without --as-needed
  # the linker keeps a library the executable itself does not call.
  target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed" ${names} "LINKER:--pop-state")
endfunction()
