#!/bin/sh
# Starts Chromium (DW_CHROMIUM, else /usr/bin/chromium) with every --disable-features switch
# it is given joined into one: Chromium reads only the last of them, and Playwright passes
# its own list before the harness's.
chromium=${DW_CHROMIUM:-/usr/bin/chromium}
features=
for arg do
  shift
  case $arg in
    --disable-features=*) features=${features:+$features,}${arg#--disable-features=} ;;
    *) set -- "$@" "$arg" ;;
  esac
done
exec "$chromium" ${features:+"--disable-features=$features"} "$@"
