#!/usr/bin/env bash
# Redraws the screenshots in docs/: the two strips rendered headless through the library, and
# the whole window on the Google engine, typed into and switched on a private Xvfb as a person
# would. Run it after a visible change and look at the pictures before committing them.
#
#   tools/make-screenshots.sh BUILD_DIR     (a build with quillfen and quillfen-strip)
set -euo pipefail

build=${1:?usage: tools/make-screenshots.sh BUILD_DIR}
build=$(cd "$build" && pwd)
docs=$(cd "$(dirname "$0")/.." && pwd)/docs
export LC_ALL=C.UTF-8

term_baidu='夸克 lorvane'
words_baidu='Tamsel Ravik 百度一下 你就知道'
term_google='lorvane 夸克'
words_google='百度一下 你就知道 Tamsel Ravik'

"$build/cli/quillfen-strip" --engine baidu --term "$term_baidu" \
  --words "$words_baidu" -o "$docs/strip-baidu.png"
"$build/cli/quillfen-strip" --engine google --term "$term_google" \
  --words "$words_google" -o "$docs/strip-google.png"

# The window: its own X server, no window manager (so no frame), -noreset so that the key map
# set up below lasts.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
xvfb=$!
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"
export QT_QPA_PLATFORM=xcb

# xdotool types a character that the key map lacks through a key it maps and unmaps at once,
# and the program may read the map after the unmapping; give each such character a key of its
# own first. The free keys: no symbol, or vendor keys nothing here uses.
mapfile -t spare < <(xmodmap -pke | awk '{ok = 1; for (i = 4; i <= NF; i++)
  if ($i != "NoSymbol" && $i !~ /^XF86/) ok = 0; if (ok) print $2}')
map_characters() {
  local text=$1 c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    [[ $c == [[:ascii:]] ]] && continue
    xmodmap -pke | grep -q "= U$(printf '%04X' "'$c") " && continue
    xmodmap -e "keycode ${spare[0]} = U$(printf '%04X' "'$c")"
    spare=("${spare[@]:1}")
  done
}

"$build/quillfen" &
program=$!
window=$(xdotool search --sync --onlyvisible --name '^Quillfen  BY：Tamsel$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")" # X, Y, WIDTH, HEIGHT
replace_text() {                                      # client x, y of an edit box; the text
  map_characters "$3"
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --clearmodifiers --delay 20 -- "$3"
}
replace_text 490 176 "$term_google"  # 编辑框1
replace_text 490 215 "$words_google" # 编辑框2
xdotool mousemove $((X + 210)) $((Y + 195)) click 1 # 单选框2: 谷歌
xdotool mousemove $((X + 640)) $((Y + 300))         # the pointer off the controls
sleep 0.5
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$docs/window-google.png"
echo "wrote $docs/strip-baidu.png, $docs/strip-google.png and $docs/window-google.png"

# The web page on a 1366 x 768 desktop, light and dark, and on a phone (390 x 844 at ratio 3),
# from the browser test's own run.
/usr/bin/python3 "$docs/../tests/serve/web/test_web_page.py" "$build/serve/quillfen-serve" "$docs" \
  ScreenshotTest PhoneTest.test_phone_layout
echo "wrote $docs/web-page.png, $docs/web-page-dark.png and $docs/web-page-phone.png"
