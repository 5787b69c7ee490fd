/*
 * Serves one self-contained HTML page whose script fetches /api/lanes every half second and
 * redraws only when the answer's version differs from the last one drawn; version starts at -1 so
 * the first answer always draws. Lanes are regrouped by shop in the order they arrive, so the
 * server's sort sets both the shop order and the lane order. Each lane becomes a card of its
 * screen rows, outlined and dimmed when offline or not present, with text set as text rather than
 * markup. A failed fetch keeps the last cards and changes only the summary.
 */
#include "office_page.h"

namespace xelfleet {

namespace {

// Each lane is an element with class "lane", id "lane-ID", data-state (the
// display's state, or "offline") and its rows in elements of class "row";
// each shop a section with data-shop. Tests read them from the DOM.
constexpr std::string_view kPage = R"html(<!doctype html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>xel fleet: head office</title>
<style>
  body { background: #1d1f21; color: #c5c8c6; font-family: sans-serif; margin: 1em; }
  h1 { font-size: 20px; } h2 { font-size: 16px; margin: 1.2em 0 .4em; }
  #summary { color: #e0a060; }
  .shop { display: flex; flex-wrap: wrap; gap: 12px; }
  .lane { background: #2a2c2e; border-radius: 8px; padding: 8px 10px; width: 300px; }
  .lane .name { font-weight: bold; }
  .lane .screen { background: #06140c; border: 6px solid #111; border-radius: 6px;
                  padding: 6px 8px; margin: 6px 0; }
  .row { font: bold 15px/1.3 "DejaVu Sans Mono", monospace; white-space: pre;
         color: #47ff8a; min-height: 1.3em; }
  .lane.problem { outline: 2px solid #e0a060; }
  .lane.problem .screen { opacity: .35; filter: grayscale(1); }
  .lane .why { color: #e0a060; font-size: 13px; min-height: 1em; }
  .lane .since { font-size: 12px; color: #888; }
</style>
</head>
<body>
<h1>Customer displays of the fleet</h1>
<p id="summary" data-lanes="0">waiting for the broker</p>
<div id="shops"></div>
<script>
"use strict";
const shops = document.getElementById("shops");
const summary = document.getElementById("summary");

function when(ms) { return ms ? new Date(ms).toLocaleString() : "?"; }

function card(lane) {
  const problem = !lane.online || lane.state !== "present";
  const div = document.createElement("div");
  div.className = "lane" + (problem ? " problem" : "");
  div.id = "lane-" + lane.lane;
  div.dataset.state = lane.online ? lane.state : "offline";
  const name = document.createElement("div");
  name.className = "name";
  name.textContent = lane.lane + " \u2014 " + (lane.online ? "display " + lane.state : "lane offline");
  const screen = document.createElement("div");
  screen.className = "screen";
  for (const text of lane.screen) {
    const row = document.createElement("div");
    row.className = "row";
    row.textContent = text;
    screen.appendChild(row);
  }
  const why = document.createElement("div");
  why.className = "why";
  why.textContent = lane.online ? lane.reason : "offline since " + when(lane.seen);
  const since = document.createElement("div");
  since.className = "since";
  since.textContent = lane.online ? lane.state + " since " + when(lane.since) : "";
  div.append(name, screen, why, since);
  return div;
}

// The lanes come sorted, offline and away first: the shops keep that order
// (a shop with a problem comes first), and so do the lanes within each.
function render(lanes) {
  const sections = new Map();
  for (const lane of lanes) {
    const shop = lane.shop || "(no shop)";
    if (!sections.has(shop)) {
      const section = document.createElement("section");
      section.dataset.shop = shop;
      const title = document.createElement("h2");
      title.textContent = shop;
      const list = document.createElement("div");
      list.className = "shop";
      section.append(title, list);
      sections.set(shop, section);
    }
    sections.get(shop).lastChild.appendChild(card(lane));
  }
  shops.replaceChildren(...sections.values());
  const problems = lanes.filter(l => !l.online || l.state !== "present").length;
  summary.dataset.lanes = lanes.length;
  summary.textContent = lanes.length + " lanes, " + problems + " needing attention";
}

// The fleet as head office's tool keeps it from the broker, read again
// every half second.
let version = -1;
function poll() {
  fetch("/api/lanes").then(r => r.json()).then(answer => {
    if (answer.version !== version) { version = answer.version; render(answer.lanes); }
  }).catch(() => { summary.textContent = "head office's tool cannot be reached"; })
    .finally(() => setTimeout(poll, 500));
}
poll();
</script>
</body>
</html>
)html";

}  // namespace

// kPage is a constexpr literal with static storage, so the returned view stays valid for the whole
// run.
std::string_view OfficePageHtml() { return kPage; }

}  // namespace xelfleet
