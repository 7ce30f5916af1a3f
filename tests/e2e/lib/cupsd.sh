# A private print server for a test: its own folders under DIR, a free port on
# 127.0.0.1, no authentication, nothing announced, nothing of the system's touched.
# Sets cport and cupsd_pid (the caller's cleanup ends it) and exports CUPS_SERVER;
# status 1, with the server's output shown, when it does not come up.
start_private_cupsd() {  # DIR
  local d=$1 allow
  cport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$d/cups/spool" "$d/cups/cache" "$d/cups/state" "$d/cups/log"
  allow=$'    AuthType None\n    Order allow,deny\n    Allow all'
  cat >"$d/cups/cupsd.conf" <<CONF
Listen 127.0.0.1:$cport
Browsing No
WebInterface No
DefaultAuthType None
<Location />
$allow
</Location>
<Location /admin>
$allow
</Location>
<Policy default>
  <Limit All>
$allow
  </Limit>
</Policy>
CONF
  cat >"$d/cups/cups-files.conf" <<CONF
ServerRoot $d/cups
RequestRoot $d/cups/spool
CacheDir $d/cups/cache
StateDir $d/cups/state
AccessLog $d/cups/log/access_log
ErrorLog $d/cups/log/error_log
PageLog $d/cups/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
CONF
  cupsd -f -c "$d/cups/cupsd.conf" -s "$d/cups/cups-files.conf" >"$d/cupsd.out" 2>&1 &
  cupsd_pid=$!
  export CUPS_SERVER=127.0.0.1:$cport
  for _ in $(seq 100); do lpstat -r 2>/dev/null | grep -q 'is running' && return 0; sleep 0.05; done
  cat "$d/cupsd.out"
  return 1
}
