#!/usr/bin/env bash
# The real station (VorlickR6X --headless) against the real simulator, one case per run: the
# exit status, the message pane and panel lines, the result log, the detail CSV and the JSON
# records. Each case works in a fresh copy of a station folder (the example tables and the
# recipes beside this script) with its own lock folder.
# Usage: station_against_sim.sh SIM STATION SOURCE_DIR WORKDIR CASE [ROMWRITE HSYNC_PROGRAMMER]
set -euo pipefail
sim=$1 station=$2 src=$3 work=$4 case=$5 romwrite=${6:-} hsyncprog=${7:-}
here=$src/station/app/e2e
rm -rf "$work" && mkdir -p "$work/station/logs" && cd "$work"
cp -r "$src/examples/station/tables" station/
cp "$here"/recipes/*.ini station/
export XDG_RUNTIME_DIR=$work
sock=$work/sim.sock
simpid='' stpid=''
trap 'exec 3>&- 2>/dev/null || true; [ -n "$stpid" ] && kill "$stpid" 2>/dev/null; [ -n "$simpid" ] && kill "$simpid" 2>/dev/null; true' EXIT

fail() {
  exec 1>&2
  echo "FAIL ($case): $*"
  for f in out.txt err.txt sim.out; do [ -f $f ] && { echo "--- $f"; tail -n 40 $f; }; done
  exit 1
}

start_sim() {
  "$sim" --socket "$sock" --scenario "$1" >sim.out 2>&1 &
  simpid=$!
  for _ in $(seq 100); do [ -S "$sock" ] && break; sleep 0.05; done
  [ -S "$sock" ] || fail "vorlick-sim did not start"
  export VORLICK_HID=sim:$sock
}
ctl() { "$sim" ctl --socket "$sock" "$@" >/dev/null; }

# The station in the background, its standard input a FIFO this script writes to (fd 3).
launch() {
  mkfifo in.fifo
  (cd station && exec "$station" "$@" <../in.fifo >../out.txt 2>../err.txt) &
  stpid=$!
  exec 3>in.fifo
}
send() { printf '%s\n' "$1" >&3; }
# The station's run to its end, without input.
run_to_end() { (cd station && timeout 90 "$station" "$@" </dev/null >../out.txt 2>../err.txt) || status=$?; }

wait_for() {  # FILE TEXT [SECONDS]: until the file has a line holding TEXT
  local n=$(( ${3:-60} * 20 ))
  for _ in $(seq $n); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  fail "no '$2' in $1"
}
wait_lines() {  # FILE COUNT [SECONDS]
  local n=$(( ${3:-60} * 20 ))
  for _ in $(seq $n); do [ "$(cat "$1" 2>/dev/null | wc -l)" -ge "$2" ] && return 0; sleep 0.05; done
  fail "$1 has fewer than $2 lines"
}
wait_station() {  # the station's exit status in $status
  for _ in $(seq 1800); do kill -0 "$stpid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$stpid" 2>/dev/null && fail "the station did not close"
  status=0
  wait "$stpid" || status=$?
  stpid=''
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_last_err() { [ "$(tail -n 1 err.txt)" = "$1" ] || fail "last stderr line '$(tail -n 1 err.txt)', expected '$1'"; }
# stdout is the message pane alone.
expect_pane_only() { ! grep -qE '^(prompt|state|exit code): ' out.txt || fail "panel lines on stdout"; }

stamps() { sed -E 's#[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}#YYYY/MM/DD hh:mm:ss#g'; }
# Every line of a record file ends in CR LF; prints it with LF.
lf_of() {
  [ "$(grep -c $'\r$' "$1")" -eq "$(wc -l <"$1")" ] || fail "$1: a line without CR LF"
  tr -d '\r' <"$1"
}
rows_of() { lf_of "$1" | grep -cE '^\| [0-9]{4}/' || true; }
one_file() {  # PATTERN: exactly one file matches; prints it
  local files=( $1 )
  [ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || fail "expected one file $1, found ${files[*]}"
  echo "${files[0]}"
}
# The record lines the station writes whole: no row cut short.
expect_whole_rows() {
  lf_of "$1" | grep -E '^\|' | awk 'length($0) != 129 { bad = 1 } END { exit bad }' || fail "$1: a table line of the wrong width"
}
json_field() { python3 -c 'import json,sys; print(json.loads(sys.stdin.readlines()[int(sys.argv[1])])[sys.argv[2]])' "$1" "$2"; }

# The detail CSV's body from its start through the F/W (and Hsync) sections, time stamps masked.
fw_sections() {
  lf_of "$1" | sed -n '/^Total,Retry,S\/N$/,/^>>>>> Short check <<<<<$/p' | sed '$d' | stamps
}
# A firmware recipe with its writer; the other fields as the case needs them.
fw_recipe() {  # WRITER COMPARE MAJOR
  sed -e "s|@ROMWRITE@|$1|" -e "s|@COMPARE@|$2|" -e "s|@MAJOR@|$3|" "$here/recipes/fw.ini" >station/fw.ini
  cp "$src/examples/station/fw_r6_0A52_0103.hex" station/
}
# romwrite as the recipe names it: a path with a space in it.
real_writer() { mkdir -p "station/writer dir" && ln -s "$romwrite" "station/writer dir/romwrite"; }

status=0
case $case in
fw_write)
  # romwrite writes the example image into the simulated F11 flash; the controller comes back
  # with the image's version (0x2BC9, where the factory firmware showed 0x0120).
  start_sim "$src/examples/sim/r6-f11.scenario"
  real_writer
  fw_recipe "writer dir/romwrite" 0 0x2BC9
  (unset DISPLAY WAYLAND_DISPLAY; run_to_end --headless --start --checks 1 fw.ini)
  expect_status 0; expect_last_err "exit code: 0"; expect_pane_only
  grep -qx 'state: WRITING...' err.txt || fail "no WRITING... on the panel"
  diff <(grep -E '^(Write|F/W|COM)' out.txt) <(printf '%s\n' 'Write F/W...' 'COM Open ... OK' 'Write F/W ... OK' 'F/W Check ... OK') ||
    fail "messages"
  [ "$("$sim" ctl --socket "$sock" flash 0 --checksum)" = 0x5F64 ] || fail "the flash does not sum to the image's 0x5F64"
  [ ! -e station/_tmp.hex ] || fail "the working copy was left behind"
  diff -u "$here/expected/fw_write_sections.txt" <(fw_sections "$(one_file "station/logs/fw_*/*__OK_0001_00.csv")") ||
    fail "detail CSV F/W section"
  ;;
fw_skip)
  # The controller already runs the expected firmware: no writer, the flash untouched.
  start_sim "$src/examples/sim/r6-f11.scenario"
  printf '#!/bin/sh\ntouch "%s/writer ran"\n' "$work" >"$work/never started" && chmod +x "$work/never started"
  fw_recipe "$work/never started" 1 0x0120
  run_to_end --headless --start --checks 1 fw.ini
  expect_status 0; expect_last_err "exit code: 0"
  grep -qx 'Write F/W ... Skip (the same FW version)' out.txt || fail "no skip message"
  ! grep -qx 'Write F/W...' out.txt || fail "the write was announced"
  [ ! -e "$work/writer ran" ] || fail "the writer was started"
  [ "$("$sim" ctl --socket "$sock" flash 0 --checksum)" = 0x0000 ] || fail "the flash was written"
  diff -u "$here/expected/fw_skip_sections.txt" <(fw_sections "$(one_file "station/logs/fw_*/*__OK_0001_00.csv")") ||
    fail "detail CSV F/W section"
  ;;
fw_fail)
  # A writer that exits 0x15, at a path with spaces: E600 with its code in the detail CSV.
  start_sim "$src/examples/sim/r6-f11.scenario"
  mkdir -p "station/writer dir"
  printf '#!/bin/sh\nprintf "%%s|" "$PWD" "$@" >"%s/writer args"\nexit 21\n' "$work" >"station/writer dir/fake romwrite"
  chmod +x "station/writer dir/fake romwrite"
  fw_recipe "writer dir/fake romwrite" 0 0x0120
  run_to_end --headless --start --checks 1 fw.ini
  expect_status 88; expect_last_err "exit code: 600"  # 600 modulo 256
  [ "$(cat "$work/writer args")" = "$work/station|_tmp.hex|-f1|" ] || fail "writer arguments: $(cat "$work/writer args")"
  diff <(grep -E '^(Write|Failed|COM)' out.txt) \
    <(printf '%s\n' 'Write F/W...' 'Failed to write F/W. (Error Code: 0x15)' 'COM Open ... OK' 'Write F/W ... NG (RomWrite)') ||
    fail "messages"
  lf_of station/result.log | grep -qE '^\| .* \|   NG   \|  E600  \|        \|  RWR   \|' || fail "no E600 row"
  diff -u "$here/expected/fw_fail_sections.txt" <(fw_sections "$(one_file "station/logs/fw_*/*__NG_0001_00.csv")") ||
    fail "detail CSV F/W section"
  ;;
fw_image_changed)
  # The image is swapped after the recipe was read and the log opened: the sum no longer
  # matches CHECKSUM when the controller arrives, so nothing is written (E604).
  start_sim "$src/examples/sim/r6-f11.scenario"
  ctl unplug 0
  printf '#!/bin/sh\ntouch "%s/writer ran"\n' "$work" >"$work/never started" && chmod +x "$work/never started"
  fw_recipe "$work/never started" 0 0x2BC9
  launch --headless --start --checks 1 fw.ini
  wait_for err.txt "state: READY"
  cp "$src/examples/station/fw_r5_0952_0207.hex" station/fw_r6_0A52_0103.hex
  ctl replug 0
  wait_station
  expect_status 92; expect_last_err "exit code: 604"  # 604 modulo 256
  grep -qx 'Write F/W ... NG (CheckSum)' out.txt || fail "no checksum message"
  [ ! -e "$work/writer ran" ] || fail "the writer was started"
  [ "$("$sim" ctl --socket "$sock" flash 0 --checksum)" = 0x0000 ] || fail "the flash was written"
  ;;
hsync_write|hsync_fail)
  # The stand-in programmer writes the MCU's version from the image, or fails with the code the
  # scenario chose.
  if [ "$case" = hsync_write ]; then
    start_sim "$src/examples/sim/r6-healthy.scenario"
  else
    { cat "$src/examples/sim/r6-healthy.scenario"; echo 'hsync_program_exit = 0x15'; } >programmer-fails.scenario
    start_sim programmer-fails.scenario
  fi
  sed -e "s|@PROGRAMMER@|$hsyncprog|" "$here/recipes/hsync_fw.ini" >station/hsync_fw.ini
  cp "$here/hsync_0201.hex" station/
  run_to_end --headless --start --checks 1 hsync_fw.ini
  if [ "$case" = hsync_write ]; then
    expect_status 0; expect_last_err "exit code: 0"
    diff <(grep -E '^(Write|HSYNC)' out.txt) \
      <(printf '%s\n' 'Write HSYNC-MCU F/W...' 'Write HSYNC_MCU F/W ... OK' 'HSYNC MCU FW ver ... OK') || fail "messages"
    verdict=OK
  else
    expect_status 180; expect_last_err "exit code: 692"  # 692 modulo 256
    diff <(grep -E '^(Write|Failed|HSYNC)' out.txt) \
      <(printf '%s\n' 'Write HSYNC-MCU F/W...' 'Failed to write HSYNC-MCU F/W. (Error Code: 0x15)' 'Write Hsync F/W ... NG') ||
      fail "messages"
    verdict=NG
  fi
  [ ! -e station/_tmpRL78.hex ] || fail "the working copy was left behind"
  diff -u "$here/expected/${case}_sections.txt" <(fw_sections "$(one_file "station/logs/hsync_*/*__${verdict}_0001_00.csv")") ||
    fail "detail CSV F/W and Hsync sections"
  ;;
full_ok|ext_switch_esc)
  # Every step but the operator windows. full_ok: romwrite writes the flash, the scripted
  # operator pushes the external switch when the dialog looks for the controller, the scan check passes and the site's program runs
  # in the station folder. ext_switch_esc: the firmware is already right (no writer), and the
  # operator cancels the dialog with Esc: E700, and the later steps still run.
  # The F11 controller with the scripted operator who pushes the switch at the dialog's looks.
  { cat "$src/examples/sim/r6-f11.scenario"; printf '[operator]\nwhen ext-switch-probe: switch\n'; } >f11-operator.scenario
  if [ "$case" = full_ok ]; then start_sim f11-operator.scenario; else start_sim "$src/examples/sim/r6-f11.scenario"; fi
  real_writer
  mkdir -p "station/site tools"
  printf '#!/bin/sh\nprintf "%%s|" "$PWD" "$@" >"%s/post args"\nexit 5\n' "$work" >"station/site tools/label"
  chmod +x "station/site tools/label"
  if [ "$case" = full_ok ]; then set -- "writer dir/romwrite" 0 0x2BC9; else set -- "writer dir/romwrite" 1 0x0120; fi
  sed -e "s|@ROMWRITE@|$1|" -e "s|@COMPARE@|$2|" -e "s|@MAJOR@|$3|" "$here/recipes/full.ini" >station/full.ini
  cp "$src/examples/station/fw_r6_0A52_0103.hex" station/
  unset DISPLAY WAYLAND_DISPLAY  # romwrite with its console front end
  launch --headless --start --checks 1 --json ../checks.jsonl full.ini
  wait_for err.txt "window: ext-switch"
  [ "$case" = full_ok ] || send esc
  wait_for err.txt "window: closed ext-switch"
  wait_station
  if [ "$case" = full_ok ]; then
    expect_status 0; expect_last_err "exit code: 0"; expect_pane_only
    diff <(grep -E '^(Write|COM|F/W|Short|External|Scan|Post|Failed)' out.txt) \
      <(printf '%s\n' 'Write F/W...' 'COM Open ... OK' 'Write F/W ... OK' 'F/W Check ... OK' 'Short Check ... OK' \
          'External Switch Check ... OK' 'Scan Check ... OK' 'Post-Process...') || fail "messages"
    [ "$("$sim" ctl --socket "$sock" flash 0 --checksum)" = 0x5F64 ] || fail "the flash does not sum to the image's 0x5F64"
    verdict=OK
  else
    expect_status 188; expect_last_err "exit code: 700"  # 700 modulo 256
    diff <(grep -E '^(Write|COM|F/W|Short|External|Scan|Post|Failed)' out.txt) \
      <(printf '%s\n' 'COM Open ... OK' 'Write F/W ... Skip (the same FW version)' 'F/W Check ... OK' 'Short Check ... OK' \
          'External Switch Check ... NG (Reset)' 'Scan Check ... OK' 'Post-Process...') || fail "messages"
    lf_of station/result.log | grep -qE '^\| .* \|   NG   \|  E700  \| +RST +\|' || fail "no E700 row with RST"
    verdict=NG
  fi
  [ "$(cat "$work/post args")" = "$work/station|line|2|" ] || fail "post-process arguments: $(cat "$work/post args")"
  wait_lines checks.jsonl 1 1
  [ "$(json_field 0 postProcessExitCode <checks.jsonl)" = 5 ] || fail "JSON post-process exit code"
  diff -u "$here/expected/${case}_sections.txt" \
    <(lf_of "$(one_file "station/logs/full_*/*__${verdict}_0001_00.csv")" |
      sed -n '/^>>>>> Scan Check <<<<<$/,/^\/\/\*\*\*/p' | sed '$d') || fail "detail CSV scan, switch and later sections"
  ;;
post_process_quit)
  # The site's program still runs when the operator closes the station: the close waits for it
  # and says so once, and the check it belongs to is recorded whole.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  printf '#!/bin/sh\ntouch "%s/started"\nwhile [ ! -e "%s/release" ]; do sleep 0.05; done\n' "$work" "$work" >station/hold.sh
  chmod +x station/hold.sh
  sed 's/^ENTER_SN=0/ENTER_SN=0\nPOST_PROCESS_ENABLE=1\nPOST_PROCESS_PATH=hold.sh/' station/quick.ini >station/post.ini
  launch --headless --start --json ../checks.jsonl post.ini
  for _ in $(seq 600); do [ -e started ] && break; sleep 0.05; done
  [ -e started ] || fail "the post-process program did not start"
  send quit
  wait_for out.txt "The station closes when the post-process program has ended (hold.sh)."
  sleep 0.5
  kill -0 "$stpid" 2>/dev/null || fail "the station closed while the program ran"
  touch release
  wait_station
  expect_status 0; expect_last_err "exit code: 0"
  [ "$(grep -c 'The station closes when' out.txt)" -eq 1 ] || fail "said more than once"
  [ "$(rows_of station/result.log)" -eq 1 ] || fail "one row expected"
  wait_lines checks.jsonl 1 1
  [ "$(json_field 0 postProcessExitCode <checks.jsonl)" = 0 ] || fail "JSON post-process exit code"
  ;;
drawing_ok|drawing_idle)
  # The drawing window without a widget, its input from the simulator's scripted operator: the
  # one who draws everything right (accuracy and hover included) passes; nobody at the station
  # runs out the start limit.
  if [ "$case" = drawing_ok ]; then start_sim "$src/examples/sim/r6-operator-pass.scenario"
  else start_sim "$src/examples/sim/r6-operator-idle.scenario"; fi
  sed 's/^ENTER_SN=0/ENTER_SN=0\nDRAWING_CHECK=1\nACCURACY_CHECK=1\nHOVER_CHECK=1\nDRAW_INIT_LIMIT_TIME=3000/' \
    station/quick.ini >station/drawing.ini
  run_to_end --headless --start --checks 1 drawing.ini
  grep -qx 'window: drawing' err.txt && grep -qx 'window: closed drawing' err.txt || fail "the drawing window did not open and close"
  if [ "$case" = drawing_ok ]; then
    expect_status 0; expect_last_err "exit code: 0"; expect_pane_only
    grep -qx 'Drawing Test ... OK' out.txt || fail "no drawing OK"
    # The passes' snapshots, moved into the log folder under the check's names, as PNG files.
    folder=$(dirname "$(one_file "station/logs/quick_*/*_result.log")")
    for n in 1 2 4 5 6 7; do
      png=$(one_file "$folder/*__OK_0001_00_drawstep$n.png")
      [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG file"
    done
    [ -z "$(ls station/_tmp*.png 2>/dev/null)" ] || fail "snapshots left in the station folder"
    diff -u <(printf '%s\n' '>>>>> Drawing <<<<<' 'Multi-Touch Check,PASS' 'Touch Square Check,PASS' 'Touch Diagonal Check,PASS' \
                'Pen Square Check,PASS' 'Pen Diagonal Check,PASS' 'Pen Accuracy Check,PASS' 'Pen Hover Check,PASS' '' 'PASS' '') \
      <(lf_of "$(one_file "station/logs/quick_*/*__OK_0001_00.csv")" | sed -n '/^>>>>> Drawing <<<<<$/,/^>>>>> TKP/p' | sed '$d') ||
      fail "detail CSV drawing section"
    verdict=OK
  else
    expect_status 139; expect_last_err "exit code: 651"  # 651 modulo 256
    grep -qx 'Drawing Test ... NG' out.txt || fail "no drawing NG"
    lf_of station/result.log | grep -qE '^\| .* \|   NG   \|  E651  \|' || fail "no E651 row"
    verdict=NG
  fi
  one_file "station/logs/quick_*/*__${verdict}_0001_00.csv" >/dev/null
  ;;
homekey_ok|homekey_idle|homekey_weak)
  # The home key window without a widget, the key from the simulator's scripted operator, without
  # noise: the operator who waits and then holds the key passes; nobody at the station, or a key
  # with one pin that rises by a quarter of the touch, runs out the touch time (E680). With
  # nobody at the station every level is exact, so that section is compared whole.
  scenario=$src/examples/sim/r6-operator-pass.scenario
  [ "$case" = homekey_idle ] && scenario=$src/examples/sim/r6-operator-idle.scenario
  extra='hk_noise = 0'
  [ "$case" = homekey_weak ] && extra='hk_noise = 0\nhk_weak_pin = 2'
  sed "s/^hk_pins = 4$/hk_pins = 4\n$extra/" "$scenario" >homekey.scenario
  start_sim homekey.scenario
  sed 's/^ENTER_SN=0/ENTER_SN=0\nHOMEKEY_CHECK=1\nHK_NUM_PIN=4\nHK_REMOVE=1200,1200,1200,1200\nHK_REMOVE_LOW=1000,1000,1000,1000\nHK_TOUCH=300,300,300,300/' \
    station/quick.ini >station/homekey.ini
  run_to_end --headless --start --checks 1 homekey.ini
  grep -qx 'window: homekey' err.txt && grep -qx 'window: closed homekey' err.txt || fail "the home key window did not open and close"
  grep -qx 'homekey: 1. Remove fingers from homekey' err.txt && grep -qx 'homekey: 2. Touch Homekey and Hold' err.txt ||
    fail "the home key phases were not shown"
  section() {
    lf_of "$(one_file "station/logs/quick_*/*__$1_0001_00.csv")" |
      sed -n '/^>>>>> Home Key Check <<<<<$/,/^\/\/\*\*\*/p' | sed '$d'
  }
  case $case in
    homekey_ok)
      expect_status 0; expect_last_err "exit code: 0"; expect_pane_only
      grep -qx 'Home Key Check ... OK' out.txt || fail "no home key OK"
      section OK | grep -qx 'PASS' || fail "detail CSV home key section: no PASS"
      section OK | grep -qx 'Removed Ave,1100,1100,1100,1100' || fail "detail CSV home key section: untouched level"
      ;;
    homekey_idle)
      expect_status 168; expect_last_err "exit code: 680"  # 680 modulo 256
      grep -qx 'Home Key Check ... NG(touched level)' out.txt || fail "no home key NG"
      lf_of station/result.log | grep -qE '^\| .* \|   NG   \|  E680  \|' || fail "no E680 row"
      diff -u "$here/expected/homekey_idle_section.txt" <(section NG) || fail "detail CSV home key section"
      ;;
    homekey_weak)
      expect_status 168; expect_last_err "exit code: 680"
      grep -qx 'Home Key Check ... NG(touched level)' out.txt || fail "no home key NG for the weak pin"
      section NG | grep -qx 'Touched Max,1500,1500,1200,1500' || fail "detail CSV home key section: the weak pin"
      ;;
  esac
  ;;
tkp_ok|tkp_pen_left|tkp_noisy)
  # The TKP window without a widget, its pens and touches from the simulator's scripted
  # operator: the one who does it right passes (log-only); a pen left on the panel never lets
  # the noise be measured; a noisy line fails a judged check, the figures in the detail CSV.
  case $case in
  tkp_ok) start_sim "$src/examples/sim/r6-operator-pass.scenario"; judge='' ;;
  tkp_pen_left) start_sim "$here/r6-tkp-pen-left.scenario"; judge='' ;;
  tkp_noisy) start_sim "$here/r6-tkp-noisy.scenario"; judge='\nTKP_LOG_ONLY=0' ;;
  esac
  sed "s/^ENTER_SN=0/ENTER_SN=0\nTKP_CHECK=1$judge/" station/quick.ini >station/tkp.ini
  run_to_end --headless --start --checks 1 tkp.ini
  grep -qx 'window: tkp' err.txt && grep -qx 'window: closed tkp' err.txt || fail "the TKP window did not open and close"
  grep -qx 'tkp: Remove Pen and Wait' err.txt || fail "no pen removal phase"
  csv_tkp() { lf_of "$(one_file "station/logs/quick_*/*__$1_0001_00.csv")" | sed -n '/^>>>>> TKP Pen Check <<<<<$/,/^\/\/\*\*/p' | sed '$d'; }
  case $case in
  tkp_ok)
    expect_status 0; expect_last_err "exit code: 0"; expect_pane_only
    for phase in 'WAIT for getting Noise Level' 'DRAW diagonal line'; do
      grep -qx "tkp: $phase" err.txt || fail "no phase '$phase'"
    done
    grep -qx 'TKP Pen Check ... OK' out.txt || fail "no TKP OK"
    diff -u <(printf '%s\n' '>>>>> TKP Pen Check <<<<<' 'No judge (logging only)' '' 'No.1' 'Average + 3 * sigma MAX') \
      <(csv_tkp OK | head -n 5) || fail "detail CSV TKP section"
    ;;
  tkp_pen_left)
    expect_status 148; expect_last_err "exit code: 660"  # 660 modulo 256
    ! grep -q 'tkp: WAIT for getting Noise Level' err.txt || fail "the noise was measured"
    # The pen bit comes with the incomplete noise phase, whose message goes first.
    grep -qx 'TKP Pen Check ... NG(INCOMPLETE_NoiseCheck)' out.txt || fail "no TKP NG"
    lf_of station/result.log | grep -qE '^\| .* \|   NG   \|  E660  \|' || fail "no E660 row"
    diff -u "$here/expected/tkp_pen_left_section.txt" <(csv_tkp NG) || fail "detail CSV TKP section"
    ;;
  tkp_noisy)
    expect_status 148; expect_last_err "exit code: 660"
    grep -qx 'TKP Pen Check ... NG(Noise)' out.txt || fail "no TKP noise NG"
    diff -u "$here/expected/tkp_noisy_section.txt" <(csv_tkp NG) || fail "detail CSV TKP section"
    ;;
  esac
  ;;
tkp_debug)
  # The TKP window's debug mode from standard input: G asks for the scan setting dialog (Enter
  # keeps the values), S starts the measurement, Esc ends the window; nothing is recorded as NG.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  sed 's/^ENTER_SN=0/ENTER_SN=0\nTKP_CHECK=1\nTKP_DBG=1\nTKP_NOISE_GAIN_X=7/' station/quick.ini >station/tkp.ini
  launch --headless --start --checks 1 tkp.ini
  wait_for err.txt "tkp: WAIT for getting Noise Level"
  send "key G"
  wait_for err.txt "TKP Scan Setting: Gain X 7, Gain Y 0, Enable 2, Blank 0 ('enter': OK, 'esc': CANCEL)"
  send "start"
  wait_for err.txt "command ignored: the tkp-scan-setting dialog is open"
  send enter
  wait_for err.txt "window: closed tkp-scan-setting"
  send "key S"
  wait_for err.txt "tkp: DRAW diagonal line"
  send esc
  wait_station
  expect_status 0; expect_last_err "exit code: 0"
  grep -qx 'TKP Pen Check ... OK' out.txt || fail "no TKP OK"
  lf_of "$(one_file "station/logs/quick_*/*__OK_0001_00.csv")" | grep -qx 'Enable,2,,Blank,0' || fail "no debug gains in the detail CSV"
  ;;
drawing_lifts)
  # An operator who lifts the finger halfway along the first diagonal: the touch diagonal fails
  # (E654); the window then offers Enter (next) or a tap (retry), and the operator's Esc ends it.
  sed -E 's/finger 0.03,0.03 -> 0.97,0.97 for 2s.*$/finger 0.03,0.03 -> 0.5,0.5 for 1s; nothing for 300; finger 0.5,0.5 -> 0.97,0.97 for 1s/' \
    "$src/examples/sim/r6-operator-pass.scenario" >lifts.scenario
  start_sim lifts.scenario
  sed 's/^ENTER_SN=0/ENTER_SN=0\nDRAWING_CHECK=1\nACCURACY_CHECK=0\nHOVER_CHECK=0/' station/quick.ini >station/drawing.ini
  launch --headless --start --checks 1 drawing.ini
  wait_for err.txt "drawing: [Enter] : Go to next / [Space] or Tap : Retry"
  send esc
  wait_station
  expect_status 142; expect_last_err "exit code: 654"  # 654 modulo 256
  grep -qx 'Drawing Test ... NG' out.txt || fail "no drawing NG"
  lf_of station/result.log | grep -qE '^\| .* \|   NG   \|  E654  \|' || fail "no E654 row"
  diff -u "$here/expected/drawing_lifts_section.txt" \
    <(lf_of "$(one_file "station/logs/quick_*/*__NG_0001_00.csv")" | sed -n '/^>>>>> Drawing <<<<<$/,/^>>>>> TKP/p' | sed '$d') ||
    fail "detail CSV drawing section"
  ;;
drawing_driver)
  # Driver mode: the controller takes its maintenance touch reports into use 1.8 s late, so the
  # start box is touched only through the system's digitizer collection; from the ten fingers on
  # the controller's own touch reports carry the check. A broken digitizer path never starts it.
  start_sim "$src/examples/sim/r6-driver-mode-pass.scenario"
  sed 's/^ENTER_SN=0/ENTER_SN=0\nDRAWING_CHECK=1\nACCURACY_CHECK=0\nHOVER_CHECK=0/' station/quick.ini >station/drawing.ini
  launch --headless --start --checks 1 drawing.ini
  wait_for out.txt 'Drawing Test ... ' 60
  wait_station
  expect_status 0; expect_last_err "exit code: 0"
  grep -qx 'Drawing Test ... OK' out.txt || fail "no drawing OK"
  ! grep -q 'digitizer collection could not be read' err.txt || fail "the digitizer collection was not read"
  folder=$(dirname "$(one_file "station/logs/quick_*/*_result.log")")
  for n in 1 2 4 5; do one_file "$folder/*__OK_0001_00_drawstep$n.png" >/dev/null; done
  ;;
healthy_ok)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  run_to_end --headless --start --checks 1 --json ../checks.jsonl quick.ini
  expect_status 0; expect_last_err "exit code: 0"; expect_pane_only
  grep -qx 'state: OK' err.txt || fail "no OK on the panel"
  log=$(one_file "station/logs/quick_*/*_result.log")
  cmp -s "$log" station/result.log || fail "result.log is not a copy of $log"
  diff <(lf_of "$log" | sed -n '/^##### RESULT (LIST)/,$p' | stamps) "$here/expected/quick_ok_table.txt" || fail "result log table"
  expect_whole_rows "$log"
  csv=$(one_file "station/logs/quick_*/*__OK_0001_00.csv")
  overview=$here/expected/quick_ok_detail_overview.txt
  diff <(lf_of "$csv" | sed -n '/^##### RESULT OVERVIEW/,$p' | head -n "$(wc -l <"$overview")" | stamps) "$overview" ||
    fail "detail CSV overview"
  diff <(lf_of "$csv" | sed -n '/^\/\/\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\* end of result/,$p' | stamps |
         sed -E 's/,,[0-9]+\.[0-9]{2},\(sec\)$/,,S.SS,(sec)/') "$here/expected/quick_ok_detail_end.txt" || fail "detail CSV end"
  wait_lines checks.jsonl 1 1
  [ "$(wc -l <checks.jsonl)" -eq 1 ] || fail "one JSON record expected"
  [ "$(json_field 0 verdict <checks.jsonl)" = OK ] || fail "JSON verdict"
  named=$(json_field 0 detailCsv <checks.jsonl)
  [ "$(basename "$named")" = "$(basename "$csv")" ] && { [ -f "$named" ] || [ -f "station/$named" ]; } ||
    fail "JSON detailCsv does not name the file"
  ;;
whole_files)
  # Both records whole, against files written out by hand: time stamps and the work folder aside.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  run_to_end --headless --start --checks 1 whole.ini
  expect_status 0; expect_last_err "exit code: 0"
  masked() {
    lf_of "$1" | stamps | sed -e "s|$work|WORK|g" -E -e 's/[0-9]{8}_[0-9]{6}/TS/g' -e 's/,,[0-9]+\.[0-9]{2},\(sec\)$/,,S.SS,(sec)/'
  }
  log=$(one_file "station/logs/whole_*/*_result.log")
  diff -u "$here/expected/whole_result.log" <(masked "$log") || fail "result log"
  csv=$(one_file "station/logs/whole_*/*__OK_0001_00.csv")
  diff -u "$here/expected/whole_detail.csv" <(masked "$csv") || fail "detail CSV"
  ;;
results_store)
  # Each check that ended lands in the results store once, its record the --json line; with the
  # store at hand no spool is made.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless --start --checks 2 --json ../checks.jsonl --results sqlite:../results.db --station-id line2-st04 quick.ini
  wait_for err.txt "state: OK"
  send start
  wait_station
  expect_status 0; expect_last_err "exit code: 0"
  rows=$(sqlite3 results.db "SELECT group_concat(station_id || ' ' || check_no || ' ' || retry || ' ' || verdict, ';')
                             FROM (SELECT * FROM checks ORDER BY id)")
  [ "$rows" = "line2-st04 1 0 OK;line2-st04 1 1 OK" ] || fail "store rows: $rows"
  diff <(sqlite3 results.db "SELECT record FROM checks ORDER BY id") checks.jsonl || fail "the store's records are not the JSON records"
  [ ! -e station/results-spool.db ] || fail "a spool without an outage"
  ;;
results_spooled)
  # The store's folder is missing: the check waits in the spool and the line goes on; the next run,
  # with the folder there, forwards it before its own check, each written once.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  store="sqlite:$work/db/results.db"
  run_to_end --headless --start --checks 1 --json ../checks.jsonl --results "$store" quick.ini
  expect_status 0; expect_last_err "exit code: 0"; expect_pane_only
  grep -qx 'state: OK' err.txt || fail "no OK on the panel"
  [ "$(grep -c 'unreachable' out.txt)" -eq 1 ] || fail "spooling not said once"
  grep -qxF "Results store $store unreachable (the folder $work/db does not exist): spooling checks to $work/station/results-spool.db" out.txt ||
    fail "no spooling message"
  grep -qxF "Results store $store: 1 check waits in $work/station/results-spool.db until the station next reaches the store" out.txt ||
    fail "no word of the spooled check at close"
  [ "$(sqlite3 station/results-spool.db 'SELECT count(*) FROM checks')" = 1 ] || fail "the check is not in the spool"
  mkdir db
  run_to_end --headless --start --checks 1 --json ../checks.jsonl --results "$store" quick.ini
  expect_status 0
  grep -qxF "Results store $store: caught up, 1 spooled check written" out.txt || fail "no caught-up message"
  ! grep -q 'unreachable' out.txt || fail "unreachable said with the store at hand"
  [ "$(sqlite3 station/results-spool.db 'SELECT count(*) FROM checks')" = 0 ] || fail "the spool was not emptied"
  diff <(sqlite3 db/results.db "SELECT record FROM checks ORDER BY id") checks.jsonl || fail "the store does not hold each check once"
  ;;
results_lost)
  # Neither the store nor the spool can be written (a folder stands where the spool should be):
  # the check still ends with its verdict, the station says it loudly and, at close, that the
  # record did not reach the store and where it is kept; the run ends as one that lost a record.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  mkdir station/results-spool.db
  run_to_end --headless --start --checks 1 --json ../checks.jsonl --results "sqlite:$work/db/results.db" quick.ini
  expect_status 3; expect_last_err "exit code: 3"
  grep -qx 'state: OK' err.txt || fail "no OK on the panel"
  grep -qxF "RESULTS AT RISK: spool $work/station/results-spool.db unusable (unable to open database file): checks the results store cannot take are held in memory only" out.txt || fail "the unusable spool was not said"
  grep -qxF "RESULTS NOT SAVED: 1 check reached neither the results store sqlite:$work/db/results.db nor the spool $work/station/results-spool.db" out.txt ||
    fail "the lost record was not said"
  grep -qxF "The records of those checks are kept only in the result log and ../checks.jsonl." out.txt || fail "no word of where the record is"
  [ "$(wc -l <checks.jsonl)" -eq 1 ] || fail "the JSON record is missing"
  ;;
results_bad_url)
  # A store the station cannot use refuses the start, its password never shown.
  run_to_end --headless --results 'mysql://line:s3cret@plant-db/results' quick.ini
  expect_status 2
  grep -qF 'VorlickR6X: results store' err.txt || fail "no reason given"
  ! grep -q s3cret err.txt out.txt || fail "the password was shown"
  ;;
open_rx_ng)
  start_sim "$here/r6-open-rx.scenario"
  run_to_end --headless --start --checks 1 --json ../checks.jsonl quick.ini
  expect_status 119; expect_last_err "exit code: 631"; expect_pane_only  # 631 modulo 256
  grep -qx 'state: NG' err.txt || fail "no NG on the panel"
  grep -qF 'Raw Data Check ... NG (Rx Open)' out.txt || fail "no Rx open message"
  lf_of station/result.log | grep -qE '^\| .* \|   NG   \|  E631  \|' || fail "no E631 row"
  one_file "station/logs/quick_*/*__NG_0001_00.csv" >/dev/null
  [ "$(json_field 0 errorCode <checks.jsonl)" = E631 ] || fail "JSON error code"
  ;;
sn_mismatch)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless --start --checks 1 serial.ini
  wait_for err.txt "serial number: waiting for 'sn TEXT'"
  send "sn ZZ-0001"
  wait_station
  expect_status 96; expect_last_err "exit code: 608"  # 608 modulo 256
  grep -qF 'S/N Check ... NG' out.txt || fail "no S/N message"
  lf_of station/result.log | grep -qE '^\| .* \| ZZ-0001            \|   NG   \|  E608  \|' || fail "no E608 row"
  one_file "station/logs/serial_*/*_ZZ-0001_NG_0001_00.csv" >/dev/null
  ;;
retry)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless --start --checks 2 quick.ini
  wait_for err.txt "state: OK"
  send start
  wait_station
  expect_status 0
  one_file "station/logs/quick_*/*__OK_0001_00.csv" >/dev/null
  one_file "station/logs/quick_*/*__OK_0001_01.csv" >/dev/null
  [ "$(rows_of station/result.log)" -eq 2 ] || fail "two rows expected"
  lf_of station/result.log | grep -qE '^\| .* \|      1-001 \|' || fail "no retry row 1-001"
  lf_of station/result.log | grep -qx 'Total:1 OK:1 NG:0' || fail "a retried check counts once"
  ;;
trg0_per_connection)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless --start --json ../checks.jsonl quick.ini
  wait_lines checks.jsonl 1
  sleep 2  # twenty ticks with the device still connected: no second check
  [ "$(wc -l <checks.jsonl)" -eq 1 ] || fail "a second check without a new connection"
  ctl unplug 0; sleep 1; ctl replug 0
  wait_lines checks.jsonl 2
  send quit
  wait_station
  expect_status 0
  [ "$(rows_of station/result.log)" -eq 2 ] || fail "two rows expected"
  lf_of station/result.log | grep -qx 'Total:2 OK:2 NG:0' || fail "totals"
  ;;
trg4_once)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless --json ../checks.jsonl auto_once.ini
  wait_lines checks.jsonl 1
  wait_for err.txt "prompt: Auto mode can't retry:  Please reboot this software."
  ctl unplug 0; sleep 1; ctl replug 0; sleep 2
  [ "$(wc -l <checks.jsonl)" -eq 1 ] || fail "the automatic mode ran a second check"
  send quit
  wait_station
  expect_status 0
  [ "$(rows_of station/result.log)" -eq 1 ] || fail "one row expected"
  ;;
auto_quit)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  run_to_end --headless --start auto_quit.ini
  expect_status 0; expect_last_err "exit code: 0"
  grep -qx 'state: OK' err.txt || fail "no OK before the automatic quit"
  lf_of station/result.log | grep -qx 'Total:1 OK:1 NG:0' || fail "totals"
  ;;
sigterm_during_check)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless --start quick.ini
  wait_for err.txt "state: CHECKING..."
  kill -TERM "$stpid"
  wait_station
  expect_status 0; expect_last_err "exit code: 0"
  log=$(one_file "station/logs/quick_*/*_result.log")
  cmp -s "$log" station/result.log || fail "result.log is not a copy of $log"
  [ "$(rows_of "$log")" -eq 1 ] || fail "one row expected"
  expect_whole_rows "$log"
  lf_of "$log" | tail -n 1 | grep -qx 'Total:1 OK:1 NG:0' || fail "no totals line at the end"
  ;;
file_size_limit)
  # A file-size limit below the detail CSV: the station lives on, says why, keeps no partial file,
  # names no file it did not write, starts no second check and ends non-zero.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  (ulimit -f 40 && cd station && exec timeout 90 "$station" --headless --start --checks 2 --json ../checks.jsonl \
    quick.ini </dev/null >../out.txt 2>../err.txt) || status=$?
  # A coverage build's counters are written at exit under the same limit; their complaint is not
  # the station's.
  sed -i '/^libgcov profiling error:/d' err.txt
  expect_status 3; expect_last_err "exit code: 3"; expect_pane_only
  grep -qx 'state: LOG ERROR' err.txt || fail "no LOG ERROR on the panel"
  grep -qx 'closing: a record was not saved and no input is left to acknowledge it' err.txt || fail "no closing line"
  log=$(one_file "station/logs/quick_*/*_result.log")
  folder=$(dirname "$log")
  grep -qxF "Failed to write detail log '$work/$folder/$(basename "$log" _result.log)__OK_0001_00.csv': File too large" out.txt ||
    fail "no line for the lost detail CSV"
  ! grep -q 'Success to dump log data' out.txt || fail "success said for a check whose records were lost"
  [ -z "$(ls -A "$folder" | grep -v '_result.log$')" ] || fail "files besides the result log: $(ls -A "$folder")"
  [ "$(rows_of "$log")" -eq 1 ] || fail "one row expected"
  expect_whole_rows "$log"
  lf_of "$log" | tail -n 1 | grep -qx 'Total:1 OK:1 NG:0' || fail "no totals"
  [ "$(wc -l <checks.jsonl)" -eq 1 ] || fail "one JSON record expected"
  [ "$(json_field 0 verdict <checks.jsonl)" = OK ] || fail "JSON verdict"
  [ "$(json_field 0 detailCsv <checks.jsonl)" = None ] || fail "JSON names a detail CSV that was not written"
  ;;
sighup_during_check)
  # A closed terminal closes the station in order, as SIGTERM does.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless --start quick.ini
  wait_for err.txt "state: CHECKING..."
  kill -HUP "$stpid"
  wait_station
  expect_status 0; expect_last_err "exit code: 0"
  lf_of station/result.log | tail -n 1 | grep -qx 'Total:1 OK:1 NG:0' || fail "no totals line at the end"
  ;;
flood_sigterm)
  # Input faster than the station takes it: read only as fast as it is taken, memory bounded,
  # and SIGTERM does not wait behind the lines.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  (cd station && exec "$station" --headless --start quick.ini < <(yes enter) >../out.txt 2>../err.txt) &
  stpid=$!
  wait_for err.txt "state: OK"
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$stpid/status")
  kill -TERM "$stpid"
  wait_station
  expect_status 0; expect_last_err "exit code: 0"
  lf_of station/result.log | tail -n 1 | grep -qx 'Total:1 OK:1 NG:0' || fail "no totals line at the end"
  [ "$peak" -lt 131072 ] || fail "the station grew to $peak kB under a flood of input"
  ;;
json_not_regular)
  # --json takes a regular file only: a FIFO would block the open for ever (with the lock held).
  mkfifo j.fifo
  for target in "$work/j.fifo" /dev/full; do
    run_to_end --headless --start --checks 1 --json "$target" quick.ini
    expect_status 2
    grep -qxF "VorlickR6X: cannot open $target for the JSON records: is not a regular file but a $( [ -p "$target" ] && echo FIFO || echo character device)" err.txt ||
      fail "no reason for $target: $(cat err.txt)"
    status=0
  done
  ;;
stalled_at_end_of_input)
  # --checks with the input at its end: a station that cannot go on says why and ends non-zero.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  sed 's/^REFERENCE_CSV=.*/REFERENCE_CSV=tables\\missing.csv/' station/quick.ini >station/broken.ini
  run_to_end --headless --start --checks 1 broken.ini
  expect_status 255; expect_last_err "exit code: -1"
  grep -qx "stopped: the recipe could not be loaded, and standard input has ended (0 of 1 checks ended)" err.txt ||
    fail "no reason for the recipe error"
  # A log folder nobody can write in, root included.
  sed 's|^LOG_DIR=.*|LOG_DIR=/proc|' station/quick.ini >station/nolog.ini
  status=0
  run_to_end --headless --start --checks 2 nolog.ini
  expect_status 255; expect_last_err "exit code: -1"
  grep -qx "stopped: Start could not open the result log, and standard input has ended (0 of 2 checks ended)" err.txt ||
    fail "no reason for the log folder"
  ;;
recipe_by_pid)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  cp "$src/examples/station/PID0952.ini" "$src/examples/station/PID0A52.ini" station/
  launch --headless
  wait_for err.txt "state: PRESS 'START'"
  send quit
  wait_station
  expect_status 255; expect_last_err "exit code: -1"
  grep -qxF "Success to open \"$work/station/PID0A52.ini\"." out.txt || fail "PID0A52.ini was not chosen"
  ;;
no_recipe_sigterm)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  rm station/*.ini
  launch --headless
  wait_for out.txt "PID0A52 ini file does not exist."
  wait_for err.txt "prompt: Please read ini file."
  kill -TERM "$stpid"
  wait_station
  expect_status 255; expect_last_err "exit code: -1"; expect_pane_only
  [ ! -e station/result.log ] || fail "a result.log without a log"
  ;;
commands)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless quick.ini
  wait_for err.txt "state: PRESS 'START'"
  send bogus; send sn; send "sn $(printf '%010000d' 7)"; send "load"
  send quit
  wait_station
  expect_status 255
  grep -qx "command ignored: unknown command 'bogus' (commands: start, sn TEXT, enter, reset, load FILE, quit, key NAME, esc)" err.txt ||
    fail "no line for the unknown command"
  grep -qx "command ignored: sn needs TEXT (sn TEXT)" err.txt || fail "no line for the empty scan"
  grep -qx "command ignored: load needs FILE (load FILE)" err.txt || fail "no line for load"
  [ "$(grep -c '^command ignored' err.txt)" -eq 3 ] || fail "the long scan is a command, not an error"
  ;;
second_instance)
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless quick.ini
  wait_for err.txt "state: PRESS 'START'"
  second=0
  (cd station && timeout 30 "$station" --headless quick.ini </dev/null >../out2.txt 2>../err2.txt) || second=$?
  [ "$second" -eq 0 ] || fail "the second instance exited $second"
  [ "$(wc -l <out2.txt)" -eq 1 ] && grep -q "already running" out2.txt || fail "the second instance: $(cat out2.txt)"
  [ ! -s err2.txt ] || fail "the second instance wrote to stderr"
  send quit
  wait_station
  expect_status 255
  ;;
lock_failed)
  # A lock that cannot be made is no second instance: the station says why, runs no check and
  # fails (before it looks for a controller, so no simulator is needed).
  mkdir run-dir && mkdir run-dir/VorlickR6X.lock
  for rt in /nonexistent "$work/run-dir"; do
    status=0
    (cd station && XDG_RUNTIME_DIR=$rt timeout 30 "$station" --headless --start --checks 1 quick.ini \
      </dev/null >../out.txt 2>../err.txt) || status=$?
    expect_status 2
    [ ! -s out.txt ] || fail "a message for a station that did not start: $(cat out.txt)"
    [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^VorlickR6X: cannot take the single-instance lock: cannot open the lock file $rt/VorlickR6X.lock: " err.txt ||
      fail "no reason for the lock: $(cat err.txt)"
  done
  [ -z "$(ls station/logs)" ] || fail "a station that did not start wrote logs"
  ;;
one_station_per_folder)
  # Two sessions (two runtime folders) in one station folder would share a result log.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless quick.ini
  wait_for err.txt "state: PRESS 'START'"
  mkdir run2
  second=0
  (cd station && XDG_RUNTIME_DIR=$work/run2 timeout 30 "$station" --headless --start quick.ini \
    </dev/null >../out2.txt 2>../err2.txt) || second=$?
  [ "$second" -eq 2 ] || fail "the second station exited $second"
  [ ! -s out2.txt ] || fail "the second station wrote messages: $(cat out2.txt)"
  grep -q "^VorlickR6X: another station works in $work/station (VorlickR6X (pid $stpid), lock $work/station/.VorlickR6X.lock)" err2.txt ||
    fail "the second station: $(cat err2.txt)"
  send quit
  wait_station
  expect_status 255
  ;;
sn_mismatch_retry)
  # Retry re-checks the same device: its serial number still does not match.
  start_sim "$src/examples/sim/r6-healthy.scenario"
  launch --headless --start --checks 2 serial.ini
  wait_for err.txt "serial number: waiting for 'sn TEXT'"
  send "sn ZZ-0001"
  wait_for err.txt "state: NG"
  send start
  wait_station
  expect_status 96; expect_last_err "exit code: 608"
  [ "$(grep -c 'S/N Check ... NG' out.txt)" -eq 2 ] || fail "the retry did not compare the serial number"
  lf_of station/result.log | grep -E '^\| .* \|      1-001 \|' | grep -qE '\|   NG   \|  E608  \|' || fail "no E608 retry row"
  lf_of station/result.log | grep -qx 'Total:1 OK:0 NG:1' || fail "totals"
  ;;
cal_after_refused_mode_read)
  # The first mode read is refused: the controller is reset to show its normal scan, and the
  # panel's calibration spread is judged as on a fresh start.
  start_sim "$here/r6-mode-read-refused.scenario"
  run_to_end --headless --start --checks 1 quick_cal.ini
  expect_status 130; expect_last_err "exit code: 642"  # 642 modulo 256
  grep -qF 'Raw Data Check ... NG (Cal)' out.txt || fail "no calibration message"
  ! grep -qF 'not get actual data' out.txt || fail "the actual data were not read"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "$case: passed"
