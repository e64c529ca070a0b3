#pragma once
// The script injected at document start into the top frame only. It defines one
// global, window.__PELLORIN__, with invoke, listen, channel and release (plus the two
// entry points through which the native side delivers events and channel
// messages), marks the drag region and tells the native side the colour scheme
// of the page's root. Every plugin API lives in the bundle (web/native/).

namespace pellorin::desktop {

inline constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.__PELLORIN__ || window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.pellorin;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  let nextId = 1;

  function register(fn) {
    const id = nextId++;
    callbacks.set(id, fn);
    return id;
  }

  function invoke(cmd, args) {
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post(text).then(
      (reply) => {
        if (typeof reply !== 'string') return undefined;
        if (reply[0] === 'o') return JSON.parse(reply.slice(1));
        throw reply.slice(1);
      },
      (e) => {
        throw String(e && e.message ? e.message : e);
      },
    );
  }

  async function listen(event, handler, options) {
    let target = options && options.target;
    if (typeof target === 'string') target = { kind: 'AnyLabel', label: target };
    if (!target) target = { kind: 'Any' };
    const id = register((e) => handler({ event: e.event, id: e.id, payload: e.payload }));
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target, handler: id });
    } catch (e) {
      callbacks.delete(id);
      throw e;
    }
    return () => {
      callbacks.delete(id);
      return invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  function channel(onmessage) {
    return register(onmessage);
  }

  // Forgets a channel's callback once the native side can no longer send to
  // it; a message that still comes is dropped.
  function release(id) {
    callbacks.delete(id);
  }

  function deliver(id, data) {
    const fn = callbacks.get(id);
    if (fn) fn(data);
  }

  Object.defineProperty(window, '__PELLORIN__', {
    value: Object.freeze({ invoke, listen, channel, release, __event: deliver, __channel: deliver }),
    writable: false,
    configurable: false,
  });

  // The drag region: a left press on an element marked data-drag-region (the
  // element itself, not a child) moves the window once the pointer moves; a
  // double click on it toggles maximize.
  let pressedOnRegion = false;
  function onRegion(e) {
    return e.target instanceof Element && e.target.hasAttribute('data-drag-region');
  }
  document.addEventListener('mousedown', (e) => {
    pressedOnRegion = e.button === 0 && e.detail < 2 && onRegion(e);
  }, true);
  document.addEventListener('mouseup', () => { pressedOnRegion = false; }, true);
  document.addEventListener('mousemove', (e) => {
    if (!pressedOnRegion || (e.buttons & 1) === 0) return;
    pressedOnRegion = false;
    invoke('plugin:window|start_dragging', { label: 'main' }).catch(() => {});
  }, true);
  document.addEventListener('dblclick', (e) => {
    if (e.button !== 0 || !onRegion(e)) return;
    invoke('plugin:window|internal_toggle_maximize', { label: 'main' }).catch(() => {});
  }, true);

  // The colour scheme of the page's root (its computed color-scheme), told to
  // the native side at each change: the toolkit draws some parts of the page
  // itself, the lists of its drop-downs first of all, and draws them in its
  // dark look while the page is dark.
  let scheme = '';
  function tellScheme() {
    const root = document.documentElement;
    if (!root) return;
    const words = getComputedStyle(root).colorScheme.split(/\s+/).filter((w) => w !== 'only');
    const now = words[0] === 'dark' ? 'dark' : 'light';
    if (now === scheme) return;
    scheme = now;
    post('color-scheme:' + now).catch(() => {});
  }
  function watchScheme() {
    new MutationObserver(tellScheme).observe(document.documentElement, { attributes: true, attributeFilter: ['class', 'style'] });
    tellScheme();
  }
  if (document.documentElement) watchScheme();
  else document.addEventListener('DOMContentLoaded', watchScheme, { once: true });
  window.addEventListener('load', tellScheme);

  post('ready').catch(() => {});
})();)JS";

}  // namespace pellorin::desktop
