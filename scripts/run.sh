#!/usr/bin/env bash
# Runs the program for a user against a local stand-in of the service:
# installs the packages, builds (release, no sanitizers, in build-release/ of
# this checkout; a second run rebuilds only what changed), starts the Debian
# mosquitto on loopback as the long-push broker, talvenor-rtmp-receiver (nginx
# with its RTMP module) as the receiver of the room's broadcast and
# talvenor-local-service in its demonstration (the room's viewers write chat
# lines while it broadcasts), then Talvenor pointed at them: its windows on the
# desktop when there is one, else headless; the automation endpoint is on
# (talvenor-ctl drives it). On a machine without a microphone (no sound server
# with a source other than an output's monitor, and without a sound server no
# ALSA capture device) it also starts a user-mode PulseAudio of its own whose
# null output's sound is the one microphone, so that a broadcast can start
# there.
# The servers are stopped when the program ends; the script exits with the
# program's exit code.
# Arguments are passed on to Talvenor (a talvenor:// launch URL, for example).
#
# Settings (environment): TALVENOR_SERVICE_PORT (default 29443) and
# TALVENOR_BROKER_PORT (default 29883) and TALVENOR_RTMP_PORT (default 29935),
# the loopback ports of the servers;
# TALVENOR_DEMO_PASSWORD, the demo account's password; TALVENOR_AUTOMATION,
# the automation socket (default talvenor-automation.sock).
set -euo pipefail
cd "$(dirname "$0")/.."

SERVICE_PORT=${TALVENOR_SERVICE_PORT:-29443}
BROKER_PORT=${TALVENOR_BROKER_PORT:-29883}
RTMP_PORT=${TALVENOR_RTMP_PORT:-29935}
# The stand-in's one live room: its broadcast is the receiver's stream of
# that name.
ROOM=demo_room
BUILD_DIR=build-release
BIN=$BUILD_DIR/bin

scripts/install-deps.sh
# The service port goes into the build: the program's settings name it.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVENOR_SANITIZE=OFF \
  -DTALVENOR_TESTS=OFF -DTALVENOR_LOCAL_SERVICE_PORT="$SERVICE_PORT" >/dev/null
cmake --build "$BUILD_DIR"

if [ ! -x "$BIN/Talvenor" ]; then
  echo "run.sh: the program Talvenor is not part of this checkout's build" >&2
  exit 1
fi

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in "$SERVICE_PORT" "$BROKER_PORT" "$RTMP_PORT"; do
  if port_in_use "$port"; then
    echo "run.sh: 127.0.0.1:$port is already in use (set TALVENOR_SERVICE_PORT," \
      "TALVENOR_BROKER_PORT or TALVENOR_RTMP_PORT to another port)" >&2
    exit 1
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/talvenor-run-XXXXXX")
BROKER_PID=""
RTMP_PID=""
SERVICE_PID=""
SOUND_PID=""
stop_servers() {
  for pid in $SERVICE_PID $SOUND_PID $RTMP_PID $BROKER_PID; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $SERVICE_PID $SOUND_PID $RTMP_PID $BROKER_PID; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until something listens on the port, while the process runs.
wait_for_port() {
  local port=$1 pid=$2 name=$3
  for _ in $(seq 200); do
    port_in_use "$port" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run.sh: $name did not start" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "run.sh: $name does not listen on 127.0.0.1:$port" >&2
  return 1
}

cat >"$WORK/mosquitto.conf" <<EOF
listener $BROKER_PORT 127.0.0.1
allow_anonymous true
persistence false
log_dest none
EOF
/usr/sbin/mosquitto -c "$WORK/mosquitto.conf" &
BROKER_PID=$!
wait_for_port "$BROKER_PORT" "$BROKER_PID" "the broker (mosquitto)"

"$BIN/talvenor-rtmp-receiver" --port "$RTMP_PORT" >"$WORK/rtmp.log" 2>&1 &
RTMP_PID=$!
wait_for_port "$RTMP_PORT" "$RTMP_PID" "talvenor-rtmp-receiver" || {
  cat "$WORK/rtmp.log" >&2
  exit 1
}
RTMP_BASE=rtmp://127.0.0.1:$RTMP_PORT/live

# A sound server answers (PulseAudio or PipeWire's PulseAudio side; asked
# without starting one) with a source that is not the monitor of an output,
# or no server answers but the kernel lists an ALSA capture device: the engine
# finds its microphones there. Otherwise (a virtual machine's sound server
# often has no input) a sound server of this run.
echo "autospawn = no" >"$WORK/pulse-client.conf"
has_microphone() {
  if PULSE_CLIENTCONFIG=$WORK/pulse-client.conf pactl info >/dev/null 2>&1; then
    PULSE_CLIENTCONFIG=$WORK/pulse-client.conf pactl list short sources 2>/dev/null |
      awk '{print $2}' | grep -qv '\.monitor$'
  else
    grep -qs ': capture' /proc/asound/pcm
  fi
}
if ! has_microphone; then
  SOUND_DIR=$WORK/pulse
  mkdir -m 0700 "$SOUND_DIR"
  HOME=$SOUND_DIR XDG_RUNTIME_DIR=$SOUND_DIR PULSE_RUNTIME_PATH=$SOUND_DIR \
    XDG_CONFIG_HOME=$SOUND_DIR /usr/bin/pulseaudio -n -F tests/support/null_microphone.pa \
    -L "module-native-protocol-unix auth-anonymous=1 socket=\"$SOUND_DIR/native\"" \
    --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disable-shm=yes \
    --log-target="file:$SOUND_DIR/log" &
  SOUND_PID=$!
  export PULSE_SERVER=unix:$SOUND_DIR/native
  # It answers once the output and the microphone are loaded.
  for _ in $(seq 200); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$SOUND_PID" 2>/dev/null || break
    sleep 0.05
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "run.sh: the user-mode PulseAudio did not start" >&2
    cat "$SOUND_DIR/log" >&2
    exit 1
  fi
fi

# The demonstration: the room's viewers write chat lines while it broadcasts.
"$BIN/talvenor-local-service" --port "$SERVICE_PORT" --broker "127.0.0.1:$BROKER_PORT" \
  --rtmp "$RTMP_BASE" --demo >"$WORK/service.log" 2>&1 &
SERVICE_PID=$!
wait_for_port "$SERVICE_PORT" "$SERVICE_PID" "talvenor-local-service" || {
  cat "$WORK/service.log" >&2
  exit 1
}

SERVICE_HOST=127.0.0.1:$SERVICE_PORT
export ZEPHAL_OPERATOR_LOGIN_HOST=$SERVICE_HOST
export ZEPHAL_OPERATOR_LIVE_HOST=$SERVICE_HOST
export TALVENOR_CA_FILE=$PWD/$BUILD_DIR/loopback/loopback-cert.pem
echo "service:  https://$SERVICE_HOST (talvenor-local-service, pid $SERVICE_PID)"
echo "broker:   127.0.0.1:$BROKER_PORT (mosquitto, pid $BROKER_PID)"
echo "rtmp:     $RTMP_BASE (talvenor-rtmp-receiver, pid $RTMP_PID)"
echo "watch:    ffplay $RTMP_BASE/$ROOM   (once the broadcast has started)"
if [ -n "$SOUND_PID" ]; then
  echo "sound:    no microphone here: started a user-mode PulseAudio" \
    "(pid $SOUND_PID); its microphone hears what is played to its null output, e.g."
  echo "          PULSE_SERVER=$PULSE_SERVER paplay <file.wav>"
fi
echo "account:  demo (password: TALVENOR_DEMO_PASSWORD or the README's default)"

# On a desktop each window of the program is a window of the desktop (x11;
# the whole screen in one window where only Wayland answers); without one, or
# when the desktop cannot be opened, it runs headless. The automation
# endpoint is on either way, so such a run can still be seen and driven
# (tools/talvenor-ctl).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export TALVENOR_DISPLAY=headless
fi
# The endpoint's socket lives in the user's own runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  export XDG_RUNTIME_DIR=$WORK/runtime
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi
export TALVENOR_AUTOMATION=${TALVENOR_AUTOMATION:-talvenor-automation.sock}
case $TALVENOR_AUTOMATION in
  /*) SOCKET=$TALVENOR_AUTOMATION ;;
  *) SOCKET=$XDG_RUNTIME_DIR/$TALVENOR_AUTOMATION ;;
esac
if [ "${TALVENOR_DISPLAY:-}" = headless ]; then
  echo "display:  none (headless)"
else
  echo "display:  the desktop's (${DISPLAY:-$WAYLAND_DISPLAY}); the program says so and runs" \
    "headless if it cannot open it"
fi
echo "control:  automation socket $SOCKET, e.g."
echo "          XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $BIN/talvenor-ctl list"

set +e
"$BIN/Talvenor" "$@"
code=$?
set -e
exit "$code"
