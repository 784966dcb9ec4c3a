#!/bin/sh
# Prints every C, C++, Objective-C and Objective-C++ file of the tree, one a line: what `make
# format` formats and the format check reads. The list of kinds is the one place that says which
# sources clang-format owns, so a backend that brings another of these kinds is checked with the
# rest. Build folders and installed npm packages are not the tree's own.
cd "$(dirname "$0")/.."
find . \( -path ./.git -o -path './build*' -o -name node_modules \) -prune -o -type f \
  \( -name '*.c' -o -name '*.h' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
  -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inl' -o -name '*.ipp' \
  -o -name '*.m' -o -name '*.mm' \) -print | sed 's#^\./##' | LC_ALL=C sort
