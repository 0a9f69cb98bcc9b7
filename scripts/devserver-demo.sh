# Shell pieces shared by scripts/run-demo and scripts/screenshots: a stowra-devserver --demo on a free
# loopback port with a fresh data folder, and the demo account it printed. Sourced, not run.
#   start_demo_server SERVER_BIN FOLDER PASSWORD [setsid]
#     starts the server with its data in FOLDER/data and waits until it listens; sets server_pid,
#     port, admin_port, company and user. With "setsid" the server outlives the calling script.
#   admin_post WHAT JSON          posts to the running server's admin interface

start_demo_server() {
  local server_bin=$1 folder=$2 password=$3 detach=${4:-}
  local launch=()
  # setsid: the server outlives the script and is not hit by a Ctrl-C typed into it.
  [ "$detach" = setsid ] && launch=(setsid)
  demo_folder=$folder
  "${launch[@]}" "$server_bin" --demo --demo-password "$password" --data "$folder/data" --listen 127.0.0.1:0 \
    --port-file "$folder/port" >"$folder/devserver.log" 2>&1 </dev/null &
  server_pid=$!
  for _ in $(seq 1 100); do
    [ -f "$folder/port" ] && [ "$(wc -l <"$folder/port")" -ge 3 ] && break
    kill -0 "$server_pid" 2>/dev/null || { echo "stowra-devserver ended:" >&2; cat "$folder/devserver.log" >&2; return 1; }
    sleep 0.1
  done
  [ -s "$folder/port" ] || { echo "stowra-devserver did not start listening" >&2; return 1; }
  port=$(sed -n 1p "$folder/port" | tr -dc '0-9')
  admin_port=$(sed -n 3p "$folder/port" | tr -dc '0-9')

  # The demo account as the server printed it ("demo company code: ...", "demo users: alice ...").
  company=$(sed -n 's/^demo company code:[[:space:]]*\([^[:space:]]*\).*$/\1/p' "$folder/devserver.log" | head -n 1)
  user=$(sed -n 's/^demo users:[[:space:]]*\([^[:space:](,]*\).*$/\1/p' "$folder/devserver.log" | head -n 1)
  if [ -z "$company" ] || [ -z "$user" ]; then
    echo "could not read the demo account from the server's output:" >&2
    cat "$folder/devserver.log" >&2
    return 1
  fi
}

admin_post() {
  curl -fsS -X POST -H "X-Admin-Token: $(cat "$demo_folder/data/admin-token")" -H 'Content-Type: application/json' \
    --data "$2" "http://127.0.0.1:$admin_port/admin/$1" >/dev/null
}
