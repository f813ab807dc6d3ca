#!/usr/bin/env bash
# Builds konfex and takes the README's pictures under Xvfb: docs/main-window.png (the main window with a
# sample configuration open), docs/connections-editor.png (the "EtherNet/IP Access" table editor opened
# from it), docs/data-map.png (its Data Map window) and docs/report-page.png (the first page of its
# commissioning report, drawn from the PDF by pdftoppm). The program pictures itself (KONFEX_SCREENSHOT, KONFEX_SCREENSHOT_DIALOG: src/gui/app/start_hooks.h);
# a sample program folder in a temporary folder keeps the user's own settings out of it.
# KONFEX_BUILD_DIR chooses the build folder (default build/default, as scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${KONFEX_BUILD_DIR:-build/default}
if [ ! -f "$build/CMakeCache.txt" ]; then cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi
cmake --build "$build" --target konfex konfex-cli

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
config=$home/PROJECTS/Demo
mkdir -p "$config/bin" "$home/LANGUAGE" "$home/MASTER"
[ -d "$build/bin/LANGUAGE" ] && cp -r "$build/bin/LANGUAGE/." "$home/LANGUAGE/"
cat >"$home/Konfex.xml" <<'EOF'
<Conf_Settings>
  <lastproj><projectname>Demo</projectname></lastproj>
  <lastipadd><ipaddress>192.168.2.205</ipaddress></lastipadd>
  <lastlang><language>English</language></lastlang>
  <lastinternet><enable_internet>0</enable_internet><enable_update>0</enable_update>
    <enable_jump_field_tables>0</enable_jump_field_tables><Double_Click_Auto_Size>0</Double_Click_Auto_Size>
  </lastinternet>
</Conf_Settings>
EOF
row() {  # IP, first input, inputs, first output, outputs, poll time, name
  echo "  <row Enable=\"Y\" IP_Address=\"$1\" Start_Input=\"$2\" Num_Input=\"$3\" Start_Output=\"$4\"" \
    "Num_Output=\"$5\" Time_Poll=\"$6\" Instance_T_O=\"101\" Connection_Point_T_O=\"101\" Instance_O_T=\"100\"" \
    "Connection_Point_O_T=\"100\" Dim_Header_T_O=\"Default\" Dim_Header_O_T=\"Default\" Mnemonic=\"$7\"/>"
}
{
  echo "<EtherNetIP_Master_Access>"
  row 192.168.2.20 0 32 0 16 10 "Valve island"
  row 192.168.2.21 32 8 16 8 20 "Drive 1"
  row 192.168.2.22 40 8 24 8 20 "Drive 2"
  row 192.168.2.30 48 64 32 64 50 "Remote I/O"
  echo "</EtherNetIP_Master_Access>"
  echo "<!--SW_VERSION = 1.005-->"
} >"$config/EtherNetIP_Master_Rules.xml"

frame() {  # table file, Enable, CobID, length, timing attributes, first position (or "-"), name
  local bytes="" k
  for k in 1 2 3 4 5 6 7 8; do
    if [ "$6" = "-" ] || [ "$k" -gt "$4" ]; then bytes="$bytes Byte$k=\"None\""; else bytes="$bytes Byte$k=\"$(($6 + k - 1))\""; fi
  done
  echo "  <row Enable=\"$2\" COBID=\"$3\" CAN_Type=\"2.0A (11 bits)\" Dim=\"$4\" $5$bytes Mnemonic=\"$7\"/>" >>"$1"
}
rx=$config/CAN_Rec_Frames.xml tx=$config/CAN_Send_Frames.xml
echo "<Receive_Frames>" >"$rx"
frame "$rx" Y 0x181 8 'TimeOut="500"' 0 "Drive 1 status"
frame "$rx" Y 0x182 8 'TimeOut="500"' 8 "Drive 2 status"
frame "$rx" Y 0x183 8 'TimeOut="500"' 16 "Drive 3 status"
frame "$rx" Y 0x184 8 'TimeOut="500"' 24 "Drive 4 status"
frame "$rx" Y 0x1A0 6 'TimeOut="1000"' 100 "Remote I/O inputs"
frame "$rx" Y 0x1A1 4 'TimeOut="1000"' 104 "Remote I/O diagnosis"
frame "$rx" Y 0x280 8 'TimeOut="0"' 300 "Weather station"
frame "$rx" Y 0x281 8 'TimeOut="0"' 308 "Weather station 2"
{ echo "</Receive_Frames>"; echo "<!--SW_VERSION = 1.000-->"; } >>"$rx"
echo "<Transmit_Frames>" >"$tx"
frame "$tx" Y 0x201 8 'OnChange="Y" OnCMD="N" OnTimer="Y" Time="100"' 600 "Drive 1 setpoint"
frame "$tx" Y 0x202 8 'OnChange="Y" OnCMD="N" OnTimer="Y" Time="100"' 608 "Drive 2 setpoint"
frame "$tx" Y 0x203 8 'OnChange="Y" OnCMD="N" OnTimer="Y" Time="100"' 616 "Drive 3 setpoint"
frame "$tx" Y 0x204 8 'OnChange="Y" OnCMD="N" OnTimer="Y" Time="100"' 624 "Drive 4 setpoint"
frame "$tx" Y 0x301 8 'OnChange="N" OnCMD="N" OnTimer="Y" Time="1000"' 0 "Drive status to display"
frame "$tx" Y 0x302 4 'OnChange="Y" OnCMD="N" OnTimer="N" Time=""' 300 "Weather to display"
{ echo "</Transmit_Frames>"; echo "<!--SW_VERSION = 1.000-->"; } >>"$tx"

mkdir -p docs
rm -f docs/main-window.png docs/connections-editor.png docs/data-map.png docs/report-page.png
env KONFEX_HOME="$home" KONFEX_SCREENSHOT="$PWD/docs/main-window.png" \
  KONFEX_SCREENSHOT_DIALOG="Btn_EtherNetIP_Access=$PWD/docs/connections-editor.png" \
  QT_QPA_PLATFORM=xcb timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bin/konfex"
env KONFEX_HOME="$home" KONFEX_SCREENSHOT_DIALOG="Btn_Data_Map=$PWD/docs/data-map.png" \
  QT_QPA_PLATFORM=xcb timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bin/konfex"
KONFEX_HOME="$home" "$build/bin/konfex-cli" report "$config" --format pdf --output "$home/report.pdf"
pdftoppm -f 1 -l 1 -r 72 -png -singlefile "$home/report.pdf" docs/report-page
[ -f docs/main-window.png ] || { echo "no picture of the main window was taken" >&2; exit 1; }
ls -l docs/*.png
[ -f docs/connections-editor.png ] || echo "the table editor opened no dialog: only the main window was pictured"
