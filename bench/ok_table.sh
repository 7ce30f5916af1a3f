#!/usr/bin/env bash
# Is every "ok" of qvset send/apply true? Runs each case of tests/e2e/lib/cases.sh (real peers:
# ser2net, socat; misbehaving peers; one device named twice; two writers; a block device;
# signals; FIFOs; odd names, speeds and inputs; a planted link) against QVSET_BINARY and prints
# a markdown table: case | command | exit | what the peer/file got. About 2 minutes.
#
#   bench/ok_table.sh [QVSET_BINARY]    (default build/native/src/cli/qvset)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
qvset=$(realpath "${1:-$root/build/native/src/cli/qvset}")
dir=$(mktemp -d)
export QVSET_JOURNAL=$dir/journal  # the cases' jobs kept in a journal of their own
peer=
trap '[ -n "$peer" ] && kill "$peer" 2>/dev/null; rm -rf "$dir"' EXIT
. "$root/tests/e2e/lib/cases.sh"
make_fixtures

echo "| case | command | exit | what the peer/file got |"
echo "|---|---|---|---|"
row() {
  local name=$1; shift
  c_cmd= c_exit= c_got= c_skip=
  "$@"
  [ -n "$c_skip" ] && c_got="skip: $c_skip"
  printf '| %s | `%s` | %s | %s |\n' "$name" "$c_cmd" "$c_exit" "$(echo "$c_got" | sed "s|$dir/|D/|g; s/|/\\\\|/g")"
}
row "ser2net, 5 settings" case_ser2net five 10
row "ser2net, 30 presses" case_ser2net p30 10
row "socat, one connection" case_socat_once
row "socat, forking" case_socat_fork 5
row "peer closes at once" case_close_at_once
row "peer resets after 3 bytes" case_reset
row "peer never reads" case_no_read
row "peer never closes" case_no_close
row "peer closes after qvset, stays closed" case_close_then_reset close
row "peer closes after qvset, resets at once" case_close_then_reset close-reset 0
row "peer closes after qvset, resets 30 ms later" case_close_then_reset close-reset 30
row "peer counts connections" case_count
row "one file named 3 ways" case_same_file
row "one peer named 2 ways" case_same_socket
row "two applies, one file" case_two_applies
row "block device" case_block_device
row "SIGINT in a fleet" case_signal INT
row "SIGTERM in a fleet" case_signal TERM
row "second SIGINT" case_sigint_twice
row "FIFO reader leaves" case_fifo_leaves
row "no host" case_bad_arg -d "file:$dir/good" -d socket://:9100
row "port out of range" case_bad_arg -d "file:$dir/good" -d socket://host:99999
row "unclosed bracket" case_bad_arg -d "file:$dir/good" -d 'socket://[::1'
row "--baud 12345" case_bad_arg --baud 12345 -d "file:$dir/good"
row "--baud 1" case_bad_arg --baud 1 -d "file:$dir/good"
row "--baud 0" case_bad_arg --baud 0 -d "file:$dir/good"
row "decode /proc/self/mem" case_decode_proc_mem
row "decode a folder" case_decode_dir
row "profile from <(…)" case_profile_pipe procsub
row "profile from a FIFO" case_profile_pipe fifo
row "link planted in a sticky folder" case_symlink
row "file:/dev/stdout" case_dev_stdout
# Peers that end first, waits cut short, names as typed.
row "peer ends first, reads 50, resets" case_end_first 3
row "reset 0.7 s into the wire-time wait" case_reset_in_wait
row "SIGINT in the wait after a socket job" case_stop_in_wait socket INT
row "SIGTERM while a FIFO drains" case_stop_in_wait fifo TERM
row "SIGHUP (the session went)" case_sighup
row "one peer as IPv4 and IPv4-mapped" case_mapped_socket
row "-- then --json" case_after_mark
row "--baud 0x2580" case_bad_arg --baud 0x2580 -d "file:$dir/good"
row "--baud 09600" case_bad_arg --baud 09600 -d "file:$dir/good"
row "--baud 9600.0" case_bad_arg --baud 9600.0 -d "file:$dir/good"
row "right-to-left mark in a name" case_bidi_name
row "stale lock file of another user" case_lock stale
row "lock file that is a FIFO" case_lock fifo
row "print server: endless header" case_cups_peer http-header
row "print server: endless body" case_cups_peer http-body
row "print server: garbage" case_cups_peer http-garbage
row "print server: silent" case_cups_peer http-silent
row "SIGTERM mid-exchange with a print server" case_cups_sigterm
row "virtual printer: idle connection" case_emulate_idle idle
row "virtual printer: 513th connection" case_emulate_idle full
row "a path past 63 characters" case_long_path
row "history: journal /dev/zero" case_journal_history /dev/zero
row "history: journal a FIFO" case_journal_history fifo
row "--if-changed: journal /dev/full" case_journal_send /dev/full --if-changed
row "--if-changed: journal /dev/zero" case_journal_send /dev/zero --if-changed
row "journal a FIFO without reader" case_journal_send fifo
row "journal /dev/stdout, -d -" case_journal_stdout
row "journal = the file: device" case_journal_is_device
row "journal link planted in a sticky folder" case_journal_planted_link
row "--if-changed, file:x in two folders" case_if_changed_folders
row "--if-changed, one peer named 3 ways" case_if_changed_peer
# What --if-changed must never call unchanged: the last column says whether qvset did what it had to.
jrow() {
  local name=$1; shift
  c_cmd= c_exit= c_got= c_skip= c_true=
  "$@"
  [ -n "$c_skip" ] && c_got="skip: $c_skip"
  printf '| %s | `%s` | %s | %s |\n' "$name" "$c_cmd" "$c_true" "$(echo "$c_got" | sed "s|$dir/|D/|g; s/|/\\\\|/g")"
}
jrow "last job failed after every byte" case_journal_failed_last
jrow "two writers of one device, the first a slow fleet" case_journal_order
jrow "two pipes" case_journal_pipes
jrow "a file made again, a FIFO in its place" case_journal_remade
jrow "another user's journal" case_journal_planted
jrow "a reader and a writer at once" case_journal_reader
jrow "1 MB profile to 200 devices" case_journal_memory
jrow "a read-only journal" case_journal_readonly
jrow "a full disk under the journal" case_journal_full_disk
# Inputs bounded, waits a stop cuts.
jrow "/dev/zero as a profile" case_endless_profile zero
jrow "/dev/zero checked" case_endless_profile zero-check
jrow "yes '# note' on standard input" case_endless_profile "yes:# note"
jrow "yes 'model rx42' on standard input" case_endless_profile "yes:model rx42"
jrow "yes '' on standard input" case_endless_profile "yes:"
jrow "SIGINT while a FIFO profile is read" case_stop_reading_fifo
jrow "SIGINT in a connect never answered" case_stop_connect
jrow "a large profile made a FIFO after its check" case_profile_becomes_fifo
jrow "a large profile growing while checked" case_profile_grows
