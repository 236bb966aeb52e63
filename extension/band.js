// The band in the browser's own toolbar. Every rule (language names, pair
// test, captions, service address, address encoding) is asked of the native
// host lexaro-band-host, which answers from the suite's shared core; this
// page only shows what it is told and drives the tab.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const kHostName = "com.velmora.lexaro.band";

// One host process for the page's life; replies are matched by id.
class Host {
  constructor() {
    this.nextId = 1;
    this.pending = new Map();
    this.port = api.runtime.connectNative(kHostName);
    this.port.onMessage.addListener((reply) => {
      const waiter = this.pending.get(reply.id);
      if (!waiter) return;
      this.pending.delete(reply.id);
      if (reply.error) waiter.reject(new Error(reply.error));
      else waiter.resolve(reply);
    });
    this.port.onDisconnect.addListener((port) => {
      const why = (port && port.error && port.error.message) ||
          (api.runtime.lastError && api.runtime.lastError.message) || "the host closed";
      const error = new Error("The Lexaro host (lexaro-band-host) is not available: " + why +
                              ". Register it with: lexaro-band-host install");
      for (const waiter of this.pending.values()) waiter.reject(error);
      this.pending.clear();
      this.closedError = error;
    });
  }

  ask(request, fields = {}) {
    if (this.closedError) return Promise.reject(this.closedError);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.port.postMessage({ id, request, ...fields });
    });
  }
}

// A drop-down list of languages with their flags, drawn by the page so the
// flag shows beside each name (a native list shows text only).
class Picker {
  constructor(container, id, label, names, onChange) {
    this.onChange = onChange;
    this.names = names;
    this.selected = 0;
    this.button = document.createElement("button");
    this.button.type = "button";
    this.button.id = id;
    this.button.setAttribute("role", "combobox");
    this.button.setAttribute("aria-haspopup", "listbox");
    this.button.setAttribute("aria-expanded", "false");
    this.button.setAttribute("aria-controls", id + "List");
    this.button.setAttribute("aria-label", label);
    this.list = document.createElement("ul");
    this.list.id = id + "List";
    this.list.setAttribute("role", "listbox");
    this.list.setAttribute("aria-label", label);
    this.list.hidden = true;
    names.forEach((name, index) => {
      const item = document.createElement("li");
      item.setAttribute("role", "option");
      item.id = `${id}Item${index}`;
      item.dataset.index = String(index);
      item.append(Flag(index), document.createTextNode(name));
      item.addEventListener("click", () => { this.close(); this.pick(index); });
      this.list.append(item);
    });
    this.button.addEventListener("click", () => (this.list.hidden ? this.open() : this.close()));
    this.button.addEventListener("keydown", (e) => this.key(e));
    this.list.addEventListener("keydown", (e) => this.key(e));
    container.append(this.button, this.list);
    document.addEventListener("click", (e) => {
      if (!container.contains(e.target)) this.close();
    });
  }

  // Selection set by the program: no change report, as the band's own boxes.
  set(index) {
    this.selected = index;
    this.button.replaceChildren(Flag(index), document.createTextNode(this.names[index]));
    for (const item of this.list.children)
      item.setAttribute("aria-selected", String(Number(item.dataset.index) === index));
  }

  pick(index) {
    if (index === this.selected) return;
    this.set(index);
    this.onChange();
  }

  open() {
    this.list.hidden = false;
    this.button.setAttribute("aria-expanded", "true");
    // A toolbar popup is only as tall as its page: make room for the list.
    document.body.style.minHeight = `${this.list.getBoundingClientRect().bottom + 4}px`;
  }

  close() {
    this.list.hidden = true;
    this.button.setAttribute("aria-expanded", "false");
    document.body.style.minHeight = "";
  }

  key(e) {
    const last = this.names.length - 1;
    const moves = { ArrowDown: 1, ArrowUp: -1 };
    if (e.key in moves) {
      this.pick(Math.min(last, Math.max(0, this.selected + moves[e.key])));
    } else if (e.key === "Home") {
      this.pick(0);
    } else if (e.key === "End") {
      this.pick(last);
    } else if (e.key === "Escape" || e.key === "Enter") {
      if (this.list.hidden) return;
      this.close();
    } else {
      return;
    }
    e.preventDefault();
  }
}

function Flag(index) {
  const img = document.createElement("img");
  img.src = `images/flag${index}.png`;
  img.alt = "";
  img.width = 18;
  img.height = 12;
  return img;
}

function ShowStatus(error) {
  const status = document.getElementById("Status");
  status.textContent = error.message || String(error);
  status.hidden = false;
}

function Warn(text) {
  document.getElementById("WarningText").textContent = text;
  document.getElementById("Warning").showModal();
}

// The tab to translate: the one named in the address (the band opened as a
// page of its own, "band.html?tab=N"), else the active tab of this window.
async function TargetTab() {
  const named = new URLSearchParams(location.search).get("tab");
  if (named !== null) return api.tabs.get(Number(named));
  const [tab] = await api.tabs.query({ active: true, currentWindow: true });
  return tab;
}

async function Start() {
  const host = new Host();
  const goButton = document.getElementById("GoButton");
  const aboutButton = document.getElementById("AboutButton");
  let ui;
  try {
    ui = await host.ask("interface");
  } catch (e) {
    ShowStatus(e);
    return;
  }
  document.documentElement.lang = ui.language === 1 ? "fr" : "en";
  document.getElementById("GoCaption").textContent = ui.goCaption;
  aboutButton.setAttribute("aria-label", ui.aboutCaption);
  aboutButton.title = ui.aboutCaption;

  // Pair test on every change; Translate waits for the answer disabled, so
  // an unsupported pair can never be sent.
  let generation = 0;
  const SourceBoxChange = async () => {
    const mine = ++generation;
    goButton.disabled = true;
    try {
      const answer = await host.ask("pair", { source: source.selected, target: destination.selected });
      if (mine === generation) goButton.disabled = !answer.supported;
    } catch (e) {
      ShowStatus(e);
    }
  };
  const source = new Picker(document.getElementById("SourcePicker"), "SourceBox", ui.sourceLabel,
                            ui.names, SourceBoxChange);
  const destination = new Picker(document.getElementById("DestinationPicker"), "DestinationBox",
                                 ui.targetLabel, ui.names, SourceBoxChange);
  source.set(ui.source);
  destination.set(ui.target);
  goButton.disabled = false;  // the start pair is a supported one

  goButton.addEventListener("click", async () => {
    try {
      const reach = await host.ask("connection");
      if (!navigator.onLine || !reach.connected) {
        Warn(reach.warning);
        return;
      }
      const tab = await TargetTab();
      const answer = await host.ask("address", {
        source: source.selected, target: destination.selected, page: (tab && tab.url) || "" });
      await api.tabs.update(tab.id, { url: answer.address });
      if (new URLSearchParams(location.search).get("tab") === null) window.close();
    } catch (e) {
      ShowStatus(e);
    }
  });

  aboutButton.addEventListener("click", async () => {
    try {
      const about = await host.ask("about");
      document.getElementById("AboutCaption").textContent = about.caption;
      document.getElementById("AboutVersion").textContent = "Version " + api.runtime.getManifest().version;
      const link = document.getElementById("AboutLink");
      link.textContent = about.webSite;
      link.href = about.webSite;
      link.onclick = (e) => {
        e.preventDefault();
        api.tabs.create({ url: about.webSite });
      };
      document.getElementById("AboutBox").showModal();
    } catch (e) {
      ShowStatus(e);
    }
  });
  document.body.dataset.ready = "true";
}

document.addEventListener("DOMContentLoaded", Start);
