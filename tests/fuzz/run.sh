#!/bin/sh
# usage: tests/fuzz/run.sh BUILD_DIR [--small-stack] TARGET SECONDS [libFuzzer flags...]
# Runs bin/fuzz_TARGET in one forked worker over BUILD_DIR/corpus/TARGET (new inputs) and
# BUILD_DIR/seeds/TARGET (from make_seeds.py); findings land in BUILD_DIR/artifacts/TARGET/
# (artifacts/TARGET-small-stack/ with --small-stack, which runs each input on a 256 KB stack).
set -e
build=$1
shift
artifacts=
if [ "$1" = --small-stack ]; then
  export QUARN_FUZZ_STACK_KB=256
  artifacts=-small-stack
  shift
fi
target=$1 seconds=$2
shift 2
here=$(dirname "$0")
dict=
case $target in
  js|pipeline) dict=-dict=$here/js.dict ;;
  css|parse_css|css_file) dict=-dict=$here/css.dict ;;
  regex) dict=-dict=$here/regex.dict ;;
esac
max_len=20000
[ "$target" = regex ] && max_len=4096
mkdir -p "$build/corpus/$target" "$build/artifacts/$target$artifacts"
exec "$build/bin/fuzz_$target" "$build/corpus/$target" "$build/seeds/$target" $dict \
  -max_len=$max_len -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
  -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -artifact_prefix="$build/artifacts/$target$artifacts/" -print_final_stats=1 "$@"
