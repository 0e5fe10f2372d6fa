# Imported targets for every outside library, all from Debian packages that
# scripts/setup installs. Use the dep:: names in target_link_libraries.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(tarnavel_pkg name)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${ARGN})
  add_library(dep::${name} ALIAS PkgConfig::${name})
endfunction()

find_package(Boost 1.81.0 EXACT REQUIRED CONFIG)
add_library(dep_boost INTERFACE)
target_link_libraries(dep_boost INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(dep_boost INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)
add_library(dep::boost ALIAS dep_boost)

find_package(OpenSSL 3 REQUIRED)
add_library(dep_ssl INTERFACE)
target_link_libraries(dep_ssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
add_library(dep::ssl ALIAS dep_ssl)

find_package(fmt REQUIRED)
add_library(dep::fmt ALIAS fmt::fmt)

tarnavel_pkg(curl libcurl)
tarnavel_pkg(archive libarchive)
tarnavel_pkg(zlib zlib)
tarnavel_pkg(lzma liblzma)
tarnavel_pkg(zstd libzstd)
tarnavel_pkg(brotli libbrotlidec libbrotlienc)
tarnavel_pkg(toml tomlplusplus)
tarnavel_pkg(icu icu-uc icu-i18n)
tarnavel_pkg(idn2 libidn2)
tarnavel_pkg(secret libsecret-1)
tarnavel_pkg(gtk gtk+-3.0)
tarnavel_pkg(webkit webkit2gtk-4.1)

find_package(BZip2 REQUIRED)
add_library(dep::bz2 ALIAS BZip2::BZip2)

if(TARNAVEL_TESTS OR TARNAVEL_FUZZ)
  find_package(GTest REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(benchmark QUIET)
endif()
