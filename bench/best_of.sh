# Sourced by the timing scripts of bench/, which set $runs and $work:
# best_of COMMAND... prints "MS KB", the fastest of $runs runs in
# milliseconds and the smallest peak resident size in kilobytes; the
# command's output and input are discarded.
best_of() {
  local best= peak= start end elapsed kb
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/peak" "$@" > /dev/null 2>&1 < /dev/null
    end=$(date +%s%N)
    elapsed=$(( (end - start) / 1000000 ))
    kb=$(tail -1 "$work/peak")
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
    if [ -z "$peak" ] || [ "$kb" -lt "$peak" ]; then peak=$kb; fi
  done
  echo "$best $peak"
}
