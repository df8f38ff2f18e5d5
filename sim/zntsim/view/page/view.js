// The simulated device's screen, drawn from SpringBoard's screen snapshots
// as the server pushes them, and the person's hands on it: pointers on the
// screen become fingers, the buttons beside it hardware buttons, and the
// alert's buttons tap the alert. Everything the page sends carries the run's
// key, read from the URL's fragment (which the browser never sends).
'use strict';

(() => {
  const key = new URLSearchParams(location.hash.slice(1)).get('key');
  const $ = (id) => document.getElementById(id);
  const screenEl = $('screen');
  const windowsEl = $('windows');
  const statusBarEl = $('status-bar');
  const offlineEl = $('offline');
  const captionEl = $('caption');

  // Where the status bar sits among the windows: UIKit's status bar level.
  const kStatusBarLevel = 1000;
  const kConsumerPage = 12;
  // Status-bar style overrides the overlay sets, by what they mark.
  const kMarkers = { 32768: ['running', 'script'], 1024: ['recording', 'rec'] };

  let device = { width: 375, height: 667, name: '' };
  let snapshot = null;

  function showOffline(message) {
    offlineEl.textContent = message;
    offlineEl.hidden = false;
  }
  function caption(text, isError) {
    captionEl.textContent = text;
    captionEl.classList.toggle('error', Boolean(isError));
  }

  // The status bar's clock: this machine's time, as the device would show it.
  function tick() {
    const now = new Date();
    $('clock').textContent = `${now.getHours()}:${String(now.getMinutes()).padStart(2, '0')}`;
    setTimeout(tick, (60 - now.getSeconds()) * 1000);
  }

  function sizeScreen() {
    screenEl.style.width = `${device.width}px`;
    screenEl.style.height = `${device.height}px`;
    $('carrier').textContent = device.name || '';
  }

  // ---- drawing ------------------------------------------------------------

  const px = (n) => `${Number(n) || 0}px`;
  const colour = (c) => (typeof c === 'string' ? c : 'transparent');

  // Makes the children of parent match nodes, reusing the element drawn for
  // the same view last time (so frames keep their documents and toasts can
  // fade), in order. Elements without a key (a label's text, a web view's
  // frame) are not views and are left alone.
  function reconcile(parent, nodes, draw) {
    const old = new Map();
    for (const child of parent.children) {
      if (child.dataset.key && !child.classList.contains('leaving')) old.set(child.dataset.key, child);
    }
    const seen = new Map();
    let previous = null;
    for (const node of nodes) {
      const base = `${node.class}|${node.identifier}|${node.tag}`;
      const n = seen.get(base) || 0;
      seen.set(base, n + 1);
      const key = `${base}|${n}`;
      let el = old.get(key);
      if (el) {
        old.delete(key);
      } else {
        el = document.createElement('div');
        el.dataset.key = key;
      }
      draw(node, el);
      const wanted = previous ? previous.nextSibling : parent.firstChild;
      if (el !== wanted) parent.insertBefore(el, wanted);
      previous = el;
    }
    for (const el of old.values()) leave(el);
  }

  function leave(el) {
    if (!el.classList.contains('toast')) {
      el.remove();
      return;
    }
    el.classList.add('leaving');
    setTimeout(() => el.remove(), 400);
  }

  function drawView(node, el, context) {
    const [x, y, w, h] = node.frame || [0, 0, 0, 0];
    const s = el.style;
    el.className = 'view';
    if (node.identifier) el.dataset.identifier = node.identifier;
    s.left = px(x);
    s.top = px(y);
    s.width = px(w);
    s.height = px(h);
    s.display = node.hidden ? 'none' : '';
    s.opacity = node.alpha ?? 1;
    s.backgroundColor = colour(node.background);
    s.borderRadius = px(node.cornerRadius);
    s.border = node.borderWidth ? `${px(node.borderWidth)} solid ${colour(node.borderColor)}` : '';
    s.transform = node.rotation ? `rotate(${node.rotation}rad)` : '';
    // Rounded corners cut what is inside them (a web panel's page).
    el.classList.toggle('clips', (node.cornerRadius || 0) > 0);

    switch (node.identifier) {
      case 'ZNTToast': el.classList.add('toast'); break;
      case 'ZNTTouchIndicator': el.classList.add('touch'); break;
      case 'ZNTActivityIndicator': el.classList.add('activity'); break;
      case 'ZNTWebView': drawWebView(node, el, context.webViews.get(node.tag)); break;
      default: break;
    }
    if (Array.isArray(node.runs) || typeof node.text === 'string') drawLabel(node, el);
    reconcile(el, node.subviews || [], (child, childEl) => drawView(child, childEl, context));
  }

  function drawLabel(node, el) {
    el.classList.add('label');
    // This browser's fonts are not the device's: a label that the device
    // laid out on one line stays on one line here, and only a one-line label
    // (which truncates on the device) cuts its text.
    const fontSize = node.fontSize || 17;
    const [, , , height] = node.frame || [0, 0, 0, 0];
    el.classList.toggle('wraps', node.lines !== 1 && height >= 2 * fontSize * 1.2);
    if (node.lines === 1) el.classList.add('clips');
    const align = { left: 'flex-start', right: 'flex-end' }[node.alignment] || 'center';
    el.style.justifyContent = align;
    el.style.textAlign = node.alignment || 'center';
    let text = el.querySelector(':scope > .text');
    if (!text) {
      text = document.createElement('span');
      text.className = 'text';
      el.prepend(text);
    }
    const runs = Array.isArray(node.runs) && node.runs.length ? node.runs
      : [{ text: node.text || '', color: node.textColor, size: node.fontSize, bold: node.bold }];
    const drawn = JSON.stringify(runs);
    if (text.dataset.runs !== drawn) {
      text.dataset.runs = drawn;
      text.replaceChildren(...runs.map((run) => {
        const span = document.createElement('span');
        span.textContent = run.text;
        span.style.color = colour(run.color);
        if (run.background) span.style.backgroundColor = colour(run.background);
        span.style.fontSize = px(run.size || node.fontSize || 17);
        span.style.fontWeight = run.bold ? '700' : '400';
        if (run.underline) span.style.textDecoration = run.underline === 2 ? 'underline double' : 'underline';
        return span;
      }));
    }
    // A label that truncates its head shows the end of a text too long for it.
    if (node.lineBreak === 'head' && node.lines === 1 && text.offsetWidth > el.clientWidth) {
      el.style.justifyContent = 'flex-end';
    }
  }

  // The page of a web view: the snapshot's web-view entry names it, and so
  // may the view itself.
  function drawWebView(node, el, webView) {
    el.classList.add('webview', 'clips');
    const entry = { ...node, ...webView };
    const html = typeof entry.html === 'string' ? entry.html : '';
    let frame = el.querySelector(':scope > iframe');
    if (!frame) {
      frame = document.createElement('iframe');
      // Scripts run, as in a web view, but in an origin of their own: the
      // frame cannot reach this page, its key or the server as the page.
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.setAttribute('referrerpolicy', 'no-referrer');
      frame.title = `web view ${node.tag}`;
      el.prepend(frame);
    }
    frame.style.background = entry.opaque === false ? 'transparent' : '';
    if (frame.dataset.html !== html) {
      frame.dataset.html = html;
      frame.srcdoc = html;
    }
  }

  function drawWindows(snap) {
    const windows = (snap.windows || []).map((w, i) => ({ w, i }))
      .sort((a, b) => (a.w.level || 0) - (b.w.level || 0) || a.i - b.i)
      .map(({ w }) => w);
    const context = { webViews: new Map((snap.webViews || []).map((v) => [v.id, v])) };
    reconcile(windowsEl, windows, (node, el) => {
      drawView(node, el, context);
      el.classList.add('window');
      el.dataset.level = node.level || 0;
    });
    // z-order: the windows as listed, the status bar at its level among them.
    let z = 0;
    let statusZ = null;
    for (const el of windowsEl.children) {
      if (el.classList.contains('leaving')) continue;
      if (statusZ === null && Number(el.dataset.level) >= kStatusBarLevel) statusZ = ++z;
      el.style.zIndex = ++z;
    }
    statusBarEl.style.zIndex = statusZ ?? ++z;
    // The windows are inside one stacking context, the status bar beside it.
    windowsEl.style.zIndex = 'auto';
  }

  function drawStatusBar(statusBar) {
    const overrides = (statusBar && statusBar.overrides) || [];
    $('markers').replaceChildren(...overrides.map((value) => {
      const [kind, label] = kMarkers[value] || ['other', String(value)];
      const marker = document.createElement('span');
      marker.className = `marker ${kind}`;
      marker.textContent = label;
      marker.dataset.override = value;
      return marker;
    }));
  }

  let drawnAlert = '';
  function drawAlert(alert) {
    const layer = $('alert-layer');
    const text = alert ? JSON.stringify(alert) : '';
    if (text === drawnAlert) return;
    drawnAlert = text;
    layer.hidden = !alert;
    if (!alert) return;
    $('alert-title').textContent = alert.title || '';
    $('alert-message').replaceChildren(alert.message || '', ...(alert.textFields || []).map((f) => {
      const field = document.createElement('div');
      field.className = f.text ? 'alert-field' : 'alert-field placeholder';
      field.textContent = f.text || f.placeholder || '';
      return field;
    }));
    const buttons = $('alert-buttons');
    const list = alert.buttons || [];
    buttons.classList.toggle('two', list.length === 2);
    buttons.replaceChildren(...list.map((b) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = b.title;
      button.className = b.style || 'default';
      button.addEventListener('click', () => tapAlert(button, b.title));
      return button;
    }));
  }

  function render(snap) {
    snapshot = snap;
    offlineEl.hidden = true;
    drawWindows(snap);
    drawStatusBar(snap.statusBar);
    drawAlert(snap.alert);
    screenEl.dataset.activity = snap.activity ? 'on' : 'off';
    screenEl.dataset.dim = snap.screenDim ? 'on' : 'off';
    screenEl.style.filter = snap.screenDim ? 'brightness(.45)' : '';
  }

  // ---- sending --------------------------------------------------------------

  // One request at a time, in order: what gathers meanwhile goes in the next.
  const queue = [];
  let sending = false;

  async function send(path, body) {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zentara-Key': key },
      body: JSON.stringify(body),
    });
    if (!response.ok) {
      const answer = await response.json().catch(() => ({}));
      throw new Error(answer.error || `${path}: ${response.status}`);
    }
    return response.json();
  }

  async function pump() {
    if (sending || queue.length === 0) return;
    sending = true;
    const events = queue.splice(0);
    try {
      await send('/hid', { events });
    } catch (error) {
      caption(`Input not delivered: ${error.message}`, true);
    }
    sending = false;
    pump();
  }

  function postEvent(event) {
    queue.push({ at: performance.now(), event });
    pump();
  }

  async function tapAlert(button, title) {
    for (const b of button.parentElement.children) b.disabled = true;
    try {
      await send('/alert/tap', { title });
    } catch (error) {
      caption(`Tap not delivered: ${error.message}`, true);
      for (const b of button.parentElement.children) b.disabled = false;
    }
  }

  // ---- fingers ----------------------------------------------------------------

  // Each pointer on the screen is a finger, numbered from 1 (the lowest free
  // number), as the digitizer numbers its touches. Every event carries all
  // fingers down, as a hand event does; "mask" says what changed.
  const kMaskRange = 1;
  const kMaskTouch = 2;
  const kMaskPosition = 4;
  const fingers = new Map();

  function fingerAt(e, previous) {
    const box = screenEl.getBoundingClientRect();
    const clamp = (v) => Math.min(1, Math.max(0, v));
    return {
      index: previous ? previous.index : freeIndex(),
      x: clamp((e.clientX - box.left) / box.width),
      y: clamp((e.clientY - box.top) / box.height),
      // A mouse reports 0.5 while pressed: 300 of the digitizer's 600.
      pressure: Math.round((e.pressure || 0.5) * 600),
      twist: e.twist || 0,
    };
  }

  function freeIndex() {
    const used = new Set([...fingers.values()].map((f) => f.index));
    let index = 1;
    while (used.has(index)) index += 1;
    return index;
  }

  function postHand(changedId, touching, mask) {
    const children = [...fingers.entries()].map(([id, f]) => {
      const down = id === changedId ? touching : true;
      return {
        transducer: 2, index: f.index, identity: f.index, touch: down, range: down,
        x: f.x, y: f.y, pressure: down ? f.pressure : 0, twist: f.twist,
        mask: id === changedId ? mask : 0,
      };
    });
    postEvent({ type: 11, builtin: true, display_integrated: true, transducer: 3, children });
  }

  screenEl.addEventListener('pointerdown', (e) => {
    if (e.target.closest('.alert-layer') || (e.pointerType === 'mouse' && e.button !== 0)) return;
    e.preventDefault();
    screenEl.setPointerCapture(e.pointerId);
    fingers.set(e.pointerId, fingerAt(e));
    postHand(e.pointerId, true, kMaskRange | kMaskTouch);
  });
  screenEl.addEventListener('pointermove', (e) => {
    const finger = fingers.get(e.pointerId);
    if (!finger) return;
    const moved = fingerAt(e, finger);
    if (moved.x === finger.x && moved.y === finger.y) return;
    fingers.set(e.pointerId, moved);
    postHand(e.pointerId, true, kMaskPosition);
  });
  const lift = (e) => {
    if (!fingers.has(e.pointerId)) return;
    if (e.type === 'pointerup') fingers.set(e.pointerId, fingerAt(e, fingers.get(e.pointerId)));
    postHand(e.pointerId, false, kMaskRange | kMaskTouch);
    fingers.delete(e.pointerId);
  };
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) screenEl.addEventListener(type, lift);

  // ---- hardware buttons -------------------------------------------------------

  for (const button of document.querySelectorAll('.hw[data-usage]')) {
    const usage = Number(button.dataset.usage);
    const set = (down) => {
      if (button.classList.contains('pressed') === down) return;
      button.classList.toggle('pressed', down);
      postEvent({ type: 3, page: kConsumerPage, usage, down });
    };
    button.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      button.setPointerCapture(e.pointerId);
      set(true);
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) button.addEventListener(type, () => set(false));
    button.addEventListener('keydown', (e) => {
      if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) set(true);
    });
    button.addEventListener('keyup', (e) => {
      if (e.key === ' ' || e.key === 'Enter') set(false);
    });
    button.addEventListener('blur', () => set(false));
  }

  // ---- the stream -------------------------------------------------------------

  sizeScreen();
  tick();
  if (!key) {
    showOffline('Open the address that zntsim view printed: it carries the key that lets this page in.');
    return;
  }
  const events = new EventSource(`/events?key=${encodeURIComponent(key)}`);
  events.addEventListener('device', (e) => {
    device = JSON.parse(e.data);
    sizeScreen();
    caption(`${device.name || 'Device'} · ${device.width}×${device.height} points · live`);
  });
  events.addEventListener('screen', (e) => {
    const message = JSON.parse(e.data);
    if (message.snapshot) {
      render(message.snapshot);
    } else {
      showOffline(`SpringBoard is not running (${message.error}). Start it with: zntsim springboard start`);
    }
  });
  events.addEventListener('error', () => {
    if (events.readyState !== EventSource.OPEN) showOffline('Connection to zntsim view lost; retrying…');
  });
  // For a test or a console: the last snapshot drawn, and the device.
  window.zntView = { snapshot: () => snapshot, device: () => device };
})();
