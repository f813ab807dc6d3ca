#!/usr/bin/env bash
# Takes docs/bus-monitor.png under Xvfb: a sample configuration runs on the simulated gateway on a virtual CAN
# bus (loopback only), two senders add frames the tables know and frames they do not, and the Bus Monitor,
# opened from the main window and started with xdotool, shows them. Needs xvfb, xdotool and imagemagick.
# KONFEX_BUILD_DIR chooses the build folder (default build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KONFEX_BUILD_DIR:-build/default}
bin=$build/bin
cmake --build "$build" --target konfex konfex-cli konfex-devsim

home=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
config=$home/PROJECTS/Demo
mkdir -p "$config/bin" "$home/LANGUAGE" "$home/MASTER"
[ -d "$bin/LANGUAGE" ] && cp -r "$bin/LANGUAGE/." "$home/LANGUAGE/"
cat >"$home/Konfex.xml" <<'EOF'
<Conf_Settings>
  <lastproj><projectname>Demo</projectname></lastproj>
  <lastlang><language>English</language></lastlang>
  <lastinternet><enable_internet>0</enable_internet><enable_update>0</enable_update>
    <enable_jump_field_tables>0</enable_jump_field_tables><Double_Click_Auto_Size>0</Double_Click_Auto_Size>
  </lastinternet>
</Conf_Settings>
EOF
echo '<Par_Gen><CAN_BAUDRATE>6</CAN_BAUDRATE></Par_Gen>' >"$config/ParGen.xml"
cat >"$config/CAN_Rec_Frames.xml" <<'EOF'
<Receive_Frames>
<row Enable="Y" COBID="0x181" CAN_Type="2.0A (11 bits)" Dim="4" TimeOut="300" Byte1="0" Byte2="1" Byte3="2" Byte4="3" Byte5="" Byte6="" Byte7="" Byte8="" Mnemonic="Drive 1 status"/>
<row Enable="Y" COBID="0x182" CAN_Type="2.0A (11 bits)" Dim="2" TimeOut="300" Byte1="4" Byte2="5" Byte3="" Byte4="" Byte5="" Byte6="" Byte7="" Byte8="" Mnemonic="Drive 2 status"/>
</Receive_Frames>
EOF
cat >"$config/CAN_Send_Frames.xml" <<'EOF'
<Transmit_Frames>
<row Enable="Y" COBID="0x201" CAN_Type="2.0A (11 bits)" Dim="4" OnChange="Y" OnCMD="N" OnTimer="N" Time="0" Byte1="0" Byte2="1" Byte3="2" Byte4="3" Byte5="" Byte6="" Byte7="" Byte8="" Mnemonic="Echo drive 1"/>
<row Enable="Y" COBID="0x301" CAN_Type="2.0A (11 bits)" Dim="2" OnChange="N" OnCMD="N" OnTimer="Y" Time="100" Byte1="4" Byte2="5" Byte3="" Byte4="" Byte5="" Byte6="" Byte7="" Byte8="" Mnemonic="Heartbeat"/>
</Transmit_Frames>
EOF
"$bin/konfex-cli" compile "$config" --output "$home/bank.bin" >/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bus=virtualcan:tcp://127.0.0.1:$port/can0
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1400x900x24 >/dev/null 2>&1 & pids+=($!)
export DISPLAY=$display
sleep 1
"$bin/konfex-devsim" --app-port 0 --boot-port 0 --can "$bus" --image "$home/bank.bin" >/dev/null 2>&1 & pids+=($!)
sleep 1
"$bin/konfex-cli" send --bus "$bus" 181#0A0B0C0D --every 20 >/dev/null 2>&1 & pids+=($!)
"$bin/konfex-cli" send --bus "$bus" 182#112233 7E5#05 --every 250 >/dev/null 2>&1 & pids+=($!)
"$bin/konfex-cli" send --bus "$bus" 18FF50E5#0102030405060708 --every 100 >/dev/null 2>&1 & pids+=($!)
KONFEX_HOME=$home "$bin/konfex" >/dev/null 2>&1 & pids+=($!)
sleep 2
main=$(xdotool search --onlyvisible --name . | head -1)
xdotool mousemove --window "$main" 521 284 click 1  # Btn_Bus_Monitor
sleep 1.5
monitor=$(xdotool search --onlyvisible --name "Bus Monitor" | head -1)
xdotool mousemove --window "$monitor" 170 84 click 1  # the bus field
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 5 "$bus"
sleep 0.3
xdotool mousemove --window "$monitor" 503 84 click 1  # Start
sleep 4.5
xdotool mousemove --window "$monitor" 60 168 click 1  # a line that is not in the tables
sleep 0.6
import -window "$monitor" docs/bus-monitor.png
echo "docs/bus-monitor.png"
