#include "page.h"

namespace xelbridge {

namespace {

// The rows are elements row1, row2, ... holding the display's text as it
// shows it; #state carries the state in data-state. Tests read them from the
// page's DOM, so keep those names.
constexpr std::string_view kPage = R"html(<!doctype html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>xel-bridge: customer display</title>
<style>
  body { background: #1d1f21; color: #c5c8c6; font-family: sans-serif; margin: 0;
         display: flex; flex-direction: column; align-items: center; padding-top: 12vh; }
  #display { background: #06140c; border: 14px solid #111; border-radius: 10px;
             padding: 18px 24px; box-shadow: 0 0 24px #000; transition: opacity .3s; }
  /* Twenty columns fit any window: the letters shrink on a narrow one. */
  .row { font: bold min(34px, calc((100vw - 110px) / 12.5))/1.35 "DejaVu Sans Mono", monospace;
         white-space: pre;
         color: #47ff8a; text-shadow: 0 0 8px #1fbf5a; min-height: 1.35em; }
  #display.blinking .rows { animation: blink 1s steps(1, end) infinite; }
  @keyframes blink { 50% { visibility: hidden; } }
  #display.away { opacity: .3; filter: grayscale(1); }
  #state { margin-top: 1.4em; font-size: 18px; }
  #reason { color: #e0a060; min-height: 1.2em; }
</style>
</head>
<body>
<div id="display" class="away"><div class="rows">
<div class="row" id="row1"></div><div class="row" id="row2"></div>
</div></div>
<p id="state" data-state="unknown">connecting to the bridge</p>
<p id="reason"></p>
<script>
"use strict";
const display = document.getElementById("display");
const rows = display.querySelector(".rows");
const state = document.getElementById("state");
const reason = document.getElementById("reason");

// Shows the bridge's view of the display (see /api/status).
function render(view) {
  while (rows.children.length < view.screen.length) {
    const row = document.createElement("div");
    row.className = "row";
    row.id = "row" + (rows.children.length + 1);
    rows.appendChild(row);
  }
  while (rows.children.length > view.screen.length) rows.lastElementChild.remove();
  view.screen.forEach((text, i) => { rows.children[i].textContent = text; });
  display.classList.toggle("blinking", view.blinking);
  display.classList.toggle("away", !view.present);
  state.dataset.state = view.state;
  state.textContent = "display " + view.state + " on " + view.port;
  reason.textContent = view.reason;
}

function unreachable() {
  state.dataset.state = "unreachable";
  state.textContent = "the bridge cannot be reached";
  display.classList.add("away");
}

// The status once at once, then every change as the bridge pushes it; when
// the connection drops, try again each second.
function connect() {
  fetch("/api/status").then(r => r.json()).then(render).catch(() => {});
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  const events = new WebSocket(scheme + location.host + "/api/events");
  events.onmessage = event => render(JSON.parse(event.data));
  events.onclose = () => { unreachable(); setTimeout(connect, 1000); };
}
connect();
</script>
</body>
</html>
)html";

}  // namespace

std::string_view PageHtml() { return kPage; }

}  // namespace xelbridge
