#!/usr/bin/env bash
# Writes the seed corpora under fuzz/corpus/ from the worked values of the
# tests, and (for decode and profile) from what a native qvset shows for every
# setting of every model. Run it again when the tables change:
#   fuzz/make_corpus.sh [QVSET]          e.g. fuzz/make_corpus.sh build/native/src/cli/qvset
set -euo pipefail
cd "$(dirname "$0")"
qvset=$(realpath "${1:-../build/native/src/cli/qvset}")
rm -rf corpus
mkdir -p corpus/numbers corpus/fields corpus/decode corpus/profile

seed() {  # target name bytes(printf format)
  printf -- "$3" > "corpus/$1/$2"
}

# Field texts: the reading rules, the range edges, the panels' hints.
texts=("12.75" "  \t12" "+3" "-1.5" ".25" "7." "1.2.3" "5e3" "5E-1" "2d2" "2D+1" "3e" "3ex" "4d-" "0x5" "inf"
       "0~10" "0~5" "0~255" "40.00" "10mm" "1e999" "-1e999" "1e-999" "1e300" "99999999999" "-99999999999"
       "4623.8" "4624" "2311.9" "2312" "4095.875" "4096" "-0.01" "-0" "-.5" "255" "256" "10.00" "50.00" "00.00")
i=0
for t in "${texts[@]}"; do
  i=$((i + 1))
  seed numbers "text$i" "$t"
  # fields: flags (bit 0 backward), list entry, text
  seed fields "text$i" "\\x$(printf %02x $((i % 2)))\\x$(printf %02x $(((i * 7) % 20)))$t"
done
seed fields "list-255" '\x01\xff7'
seed fields "list-16" '\x00\x1010'
seed fields "list-15" '\x00\x0f0~10'

# Captures: the bytes of every setting of every model, one file each, with
# the control byte that picks the model; and a few streams of several.
models=($("$qvset" models | awk '{print $1}'))
value_for() {  # placeholder -> a worked value
  case "$1" in
    MM) echo 10.00 ;; 'MM[,back]') echo 12.5,back ;; S) echo 3s ;; N) echo 7 ;;
    'E=…,L0=…,L1=…,L=…') echo E=10,L0=12,L1=12,L=100 ;; A,X) echo 25.4,10 ;; *) echo 1 ;;
  esac
}
for m in "${!models[@]}"; do
  model=${models[$m]}
  control=$(printf '\\x%02x' "$m")
  stream=""
  n=0
  while read -r key _; do
    [ -n "$key" ] || continue
    setting=$key
    if [[ $key == *=* ]]; then
      placeholder=${key#*=}
      case "$placeholder" in MM|'MM[,back]'|S|N|'E=…,L0=…,L1=…,L=…'|A,X) setting="${key%%=*}=$(value_for "$placeholder")" ;; esac
    fi
    hex=$("$qvset" show "$model" "$setting" 2>/dev/null | tr -d ' \n') || continue
    [ -n "$hex" ] || continue
    n=$((n + 1))
    bytes=$(sed 's/../\\x&/g' <<<"$hex")
    seed decode "$model-$n" "$control$bytes"
    stream+=$bytes
    [ $((n % 5)) -eq 0 ] && seed decode "$model-stream$n" "$control$stream" && stream=""
    printf 'model %s\n%s\n' "$model" "$setting" > "corpus/profile/$model-$n"
  done < <("$qvset" settings "$model")
done
seed decode "unknown-then-known" '\x01\x00\x1b\x7c\x77\xff\x1b\x7c\x77\x00\x05\x01\x1b\x7c'
# 708 steps: 49.9533 mm, named 49.96mm so that it reads back as 708.
seed decode "rx77-708-steps" '\x04\x1b\x7c\x77\x00\xa0\x1b\x02\x1b\x7c\x77\x00\xa0\x1c\xc4'

# Profiles: the reader's rules and its refusals.
seed profile "comments" '# counter printers\nmodel rx42   # the model first\n\n  paper-width=57mm  \ncutter=on\n'
seed profile "rx77-wizard" 'model rx77\nleft-margin=10mm\npage-change-error=back:1.5\ntwo-page-step1\ntwo-page-step4=100,10,12,12\n'
seed profile "no-model" 'paper-width=57mm\n'
seed profile "two-models" 'model rx42\nmodel rx41\n'
seed profile "unknown-model" 'model rx99\n'
seed profile "refused" 'model rx77\nleft-margin=5000\n'
seed profile "crlf" 'model rx23\r\ncut-position=25.125mm,back\r\n'
echo "seeds: $(find corpus -type f | wc -l) files in $(du -sh corpus | cut -f1)"
