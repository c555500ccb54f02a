# What the rotation tests share: logrotate run again and again, forced,
# with the settings CONF and the state file STATE, for as long as any job
# that the test started in the background is still going; `rotations`
# counts the rounds. Sourced, not run: the file name does not end in .sh.
rotate_while_running() {
  local conf=$1 state=$2 workers
  workers=$(jobs -p)
  rotations=0
  while kill -0 $workers 2>/dev/null; do
    logrotate -f -s "$state" "$conf"
    rotations=$((rotations + 1))
  done
  wait
}
