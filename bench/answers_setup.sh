# Sourced by the tables that ask the sysop's text real questions
# (bytes_table.sh, air_table.sh), from the top of the repository, with the
# text directory given to them (or none).
#
#   text_dir   the directory holding PART97.TXT: the one given, else the
#              2026-11-05 text in /work/shared/data when it is there, else
#              sample/P97
#   build      the Release tree the programs are built in
#   BuildPrograms TARGET...    builds them there
#   MakeWorkingDirectory DIR   the sample's configuration and trailer with
#                              the text, in DIR and DIR/P97

text_dir=${1:-/work/shared/data/part97-2026-11-05}
[ -f "$text_dir/PART97.TXT" ] || text_dir=sample/P97
build=build-bench

BuildPrograms() {
  bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DKELPOD_TESTS=OFF
  cmake --build "$build" --target "$@" -j 2 >/dev/null
}

MakeWorkingDirectory() {
  mkdir -p "$1/P97"
  cp sample/KELPOD.CFG "$1/"
  cp "$text_dir/PART97.TXT" "$1/P97/"
  cp sample/P97/KELPOD.TRL "$1/P97/"
  chmod -R u+w "$1"
}
