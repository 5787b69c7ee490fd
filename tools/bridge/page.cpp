/*
 * Holds the status page the bridge serves, as one constant HTML document with its style and script
 * inline. The script opens a WebSocket to /api/events and fetches /api/status once, and renders
 * each view it gets. Rendering adds or removes row elements to match the screen's lines and
 * toggles the blinking and away classes. It sets data-shown to "false" for the away, absent,
 * refused and closed states, and writes the state line in Portuguese or English by
 * navigator.language. When the socket closes, the page marks the bridge unreachable and connects
 * again a second later. A status that arrives after the socket has closed is dropped.
 */
#include "page.h"

namespace xelbridge {

namespace {

// The rows are elements row1, row2, ... holding the display's text as it
// shows it; #state carries the state in data-state, #reason the reason, and
// #display data-shown "false" when the text is not on the display (then
// #notshown says so). The page speaks Portuguese to a Portuguese browser and
// English to any other. Tests read these from the page's DOM, so keep the
// names.
constexpr std::string_view kPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>xel-bridge: customer display</title>
<style>
  body { background: #1d1f21; color: #c5c8c6; font-family: sans-serif; margin: 0;
         display: flex; flex-direction: column; align-items: center; padding-top: 12vh; }
  #display { background: #06140c; border: 14px solid #111; border-radius: 10px;
             padding: 18px 24px; box-shadow: 0 0 24px #000; transition: opacity .3s;
             position: relative; }
  /* Twenty columns fit any window: the letters shrink on a narrow one. */
  .row { font: bold min(34px, calc((100vw - 110px) / 12.5))/1.35 "DejaVu Sans Mono", monospace;
         white-space: pre;
         color: #47ff8a; text-shadow: 0 0 8px #1fbf5a; min-height: 1.35em; }
  #display.blinking .rows { animation: blink 1s steps(1, end) infinite; }
  @keyframes blink { 50% { visibility: hidden; } }
  #display.away { opacity: .3; filter: grayscale(1); }
  #display[data-shown="false"] .row { text-decoration: line-through; }
  #notshown { position: absolute; inset: 0; display: flex; align-items: center;
              justify-content: center; color: #fff; font-size: 22px;
              text-transform: uppercase; letter-spacing: .1em; }
  #notshown[hidden] { display: none; }
  #state { margin-top: 1.4em; font-size: 18px; }
  #reason { color: #e0a060; min-height: 1.2em; }
</style>
</head>
<body>
<div id="display" class="away" data-shown="unknown"><div class="rows">
<div class="row" id="row1"></div><div class="row" id="row2"></div>
</div><div id="notshown" hidden></div></div>
<p id="state" data-state="unknown">connecting to the bridge</p>
<p id="reason"></p>
<script>
"use strict";
const display = document.getElementById("display");
const rows = display.querySelector(".rows");
const notShown = document.getElementById("notshown");
const state = document.getElementById("state");
const reason = document.getElementById("reason");

const texts = {
  en: {
    title: "xel-bridge: customer display",
    connecting: "connecting to the bridge",
    unreachable: "the bridge cannot be reached",
    notShown: "not shown",
    display: (view, name) => "display " + name + " on " + view.port,
    states: {present: "present", away: "away", absent: "absent", refused: "refused",
             closed: "closed", unknown: "in an unknown state"},
  },
  pt: {
    title: "xel-bridge: visor do cliente",
    connecting: "conectando ao xel-bridge",
    unreachable: "o xel-bridge n\u00e3o responde",
    notShown: "n\u00e3o exibido",
    display: (view, name) => "visor " + name + " em " + view.port,
    states: {present: "presente", away: "desconectado", absent: "ausente", refused: "recusado",
             closed: "fechado", unknown: "em estado desconhecido"},
  },
};
const portuguese = (navigator.language || "").toLowerCase().startsWith("pt");
const text = portuguese ? texts.pt : texts.en;
document.documentElement.lang = portuguese ? navigator.language : "en";
document.title = text.title;
state.textContent = text.connecting;

// The states in which what the bridge holds has not reached the display.
const notOnTheDisplay = ["away", "absent", "refused", "closed"];

// Shows the bridge's view of the display (see /api/status).
function render(view) {
  while (rows.children.length < view.screen.length) {
    const row = document.createElement("div");
    row.className = "row";
    row.id = "row" + (rows.children.length + 1);
    rows.appendChild(row);
  }
  while (rows.children.length > view.screen.length) rows.lastElementChild.remove();
  view.screen.forEach((line, i) => { rows.children[i].textContent = line; });
  display.classList.toggle("blinking", view.blinking);
  display.classList.toggle("away", !view.present);
  const shown = !notOnTheDisplay.includes(view.state);
  display.dataset.shown = shown ? "true" : "false";
  notShown.textContent = text.notShown;
  notShown.hidden = shown;
  state.dataset.state = view.state;
  state.textContent = text.display(view, text.states[view.state] || view.state);
  reason.textContent = view.reason;
}

// What the page showed came from a bridge that no longer answers: its
// reason is stale, and what the display shows is not known.
function unreachable() {
  state.dataset.state = "unreachable";
  state.textContent = text.unreachable;
  reason.textContent = "";
  display.classList.add("away");
  display.dataset.shown = "unknown";
  notShown.hidden = true;
}

// The status once at once, then every change as the bridge pushes it; when
// the connection drops, try again each second.
function connect() {
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  const events = new WebSocket(scheme + location.host + "/api/events");
  // A status that comes after the events have closed is stale already.
  fetch("/api/status").then(r => r.json())
    .then(view => { if (events.readyState !== WebSocket.CLOSED) render(view); })
    .catch(() => {});
  events.onmessage = event => render(JSON.parse(event.data));
  events.onclose = () => { unreachable(); setTimeout(connect, 1000); };
}
connect();
</script>
</body>
</html>
)html";

}  // namespace

// The view points at a constexpr string with static storage, so it stays valid for the whole run
// and callers can send it without copying.
std::string_view PageHtml() { return kPage; }

}  // namespace xelbridge
