// The sysop's console in the browser. Everything the door sends arrives as JSON and is put
// into the page as text only (textContent), never as markup.
'use strict';
(function () {
  // Code page 437 80h-FFh: a typed character with one of these glyphs goes to the door as its byte.
  const HIGH = [
  0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
  0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
  0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
  0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
  0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
  0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
  0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
  0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
  0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
  0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
  0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
  0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
  0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  ];
  const KEY = {
    enter: 13, backspace: 8, tab: 9, esc: 27, answer: 67,
    up: 0x4800, down: 0x5000, left: 0x4B00, right: 0x4D00,
    home: 0x4700, end: 0x4F00, del: 0x5300, altC: 0x2E00,
  };
  const PAGING = 1, BOT = 2, SYSOP = 3;
  const ROWS = 25, COLUMNS = 80;

  const $ = (id) => document.getElementById(id);
  const screenEl = $('screen'), cursorEl = $('cursor'), frameEl = $('frame'), keysEl = $('keys');
  const rows = [];
  let socket = null;
  let attached = null;          // the socket name of the attached door
  let wanted = null;            // the door to attach again after a lost connection
  let lastBells = -1;
  let audio = null;
  const pagingSeen = new Set();
  const hooks = window.zolvara = { alerts: 0, sounds: 0, notifications: 0, state: -1, messages: 0 };

  function build() {
    for (let r = 0; r < ROWS; r++) {
      const div = document.createElement('div');
      div.textContent = ' '.repeat(COLUMNS);
      div.dataset.attrs = '07'.repeat(COLUMNS);
      screenEl.appendChild(div);
      rows.push(div);
    }
  }

  // One row: runs of cells with the same attribute become one span each.
  function drawRow(r, text, attrs) {
    const frag = document.createDocumentFragment();
    let start = 0;
    for (let c = 1; c <= COLUMNS; c++) {
      if (c < COLUMNS && attrs.substr(2 * c, 2) === attrs.substr(2 * start, 2)) continue;
      const a = parseInt(attrs.substr(2 * start, 2), 16);
      const span = document.createElement('span');
      span.className = 'f' + (a & 15) + ' b' + ((a >> 4) & 7) + (a & 0x80 ? ' blink' : '');
      span.textContent = text.slice(start, c);
      frag.appendChild(span);
      start = c;
    }
    rows[r].replaceChildren(frag);
    rows[r].dataset.attrs = attrs;
  }

  function placeCursor(row, column) {
    const r = Math.min(Math.max(row, 1), ROWS) - 1, c = Math.min(Math.max(column, 1), COLUMNS) - 1;
    const cell = screenEl.offsetWidth / COLUMNS, line = rows[0].offsetHeight;
    cursorEl.style.left = (screenEl.offsetLeft + c * cell) + 'px';
    cursorEl.style.top = (r * line + line * 0.82) + 'px';
    cursorEl.style.width = cell + 'px';
    cursorEl.dataset.row = r + 1;
    cursorEl.dataset.column = c + 1;
  }

  // The screen scaled to the width it has (a phone's), or to the height left under a wide window.
  function fit() {
    screenEl.style.fontSize = '20px';
    const naturalWidth = screenEl.offsetWidth, naturalHeight = screenEl.offsetHeight;
    if (!naturalWidth || !naturalHeight) return;
    const below = $('buttons').offsetHeight + 16;
    const height = window.innerHeight - frameEl.getBoundingClientRect().top - below;
    let scale = frameEl.clientWidth / naturalWidth;
    if (height > 200) scale = Math.min(scale, height / naturalHeight);
    const size = Math.floor(2000 * scale) / 100;
    screenEl.style.fontSize = size + 'px';
    cursorEl.style.fontSize = size + 'px';
    if (cursorEl.dataset.row) placeCursor(+cursorEl.dataset.row, +cursorEl.dataset.column);
  }

  function beep(times) {
    try {
      audio = audio || new AudioContext();
      if (audio.state === 'suspended') audio.resume();
      for (let i = 0; i < times; i++) {
        const osc = audio.createOscillator(), gain = audio.createGain();
        osc.frequency.value = 880;
        gain.gain.value = 0.2;
        osc.connect(gain).connect(audio.destination);
        const at = audio.currentTime + i * 0.3;
        osc.start(at);
        osc.stop(at + 0.15);
      }
      hooks.sounds++;
    } catch (e) { /* no audio here */ }
  }

  function pageAlert(node) {
    hooks.alerts++;
    beep(3);
    if ('Notification' in window && Notification.permission === 'granted') {
      try {
        new Notification('Node ' + node.node + ' is paging', { body: node.caller, tag: node.id });
        hooks.notifications++;
      } catch (e) { /* phones want a service worker for this */ }
    }
  }

  function cell(text) {
    const td = document.createElement('td');
    td.textContent = text;
    return td;
  }

  function showNodes(list) {
    const body = document.querySelector('#nodes tbody');
    const trs = [];
    const paging = new Set();
    for (const n of list) {
      const tr = document.createElement('tr');
      tr.dataset.id = n.id;
      tr.dataset.state = n.state;
      if (n.state === PAGING) tr.className = 'paging';
      const since = new Date(n.since * 1000);
      tr.append(cell(String(n.node)), cell(n.caller), cell(n.stateName), cell(String(n.left)),
                cell(since.toLocaleString([], { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' })));
      tr.addEventListener('click', () => send('attach ' + n.id));
      trs.push(tr);
      if (n.state === PAGING) {
        const key = n.id + ':' + n.pid;
        paging.add(key);
        if (!pagingSeen.has(key)) pageAlert(n);
      }
    }
    pagingSeen.clear();
    for (const k of paging) pagingSeen.add(k);
    body.replaceChildren(...trs);
    $('empty').hidden = list.length > 0;
  }

  function showStatus(s) {
    hooks.state = s.state;
    hooks.left = s.left;
    $('which').textContent = 'Node ' + s.node + ': ' + s.caller + ',';
    $('state').textContent = s.stateName + ', ' + s.left + ' min left';
    $('toggle').textContent = s.state === SYSOP ? 'Hand back' : 'Take over';
  }

  function showScreen(m) {
    for (const [r, text, attrs] of m.rows) drawRow(r, text, attrs);
    placeCursor(m.cursor[0], m.cursor[1]);
    if (lastBells >= 0 && m.bells > lastBells) beep(1);
    lastBells = m.bells;
  }

  function attachedView(on) {
    $('attached').hidden = !on;
    $('list').hidden = on;
    if (on) {
      fit();
      keysEl.focus({ preventScroll: true });
    }
  }

  function receive(event) {
    const m = JSON.parse(event.data);
    hooks.messages++;
    switch (m.t) {
      case 'nodes': showNodes(m.nodes); break;
      case 'attached': attached = wanted = m.id; lastBells = -1; attachedView(true); break;
      case 'detached':
        attached = wanted = null;
        hooks.state = -1;
        attachedView(false);
        $('link').textContent = 'node: ' + m.text;
        break;
      case 'error': $('link').textContent = m.id + ': ' + m.text; break;
      case 'status': showStatus(m); break;
      case 'screen': showScreen(m); break;
    }
  }

  function send(text) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
  }

  function sendKeys(words) {
    for (let i = 0; i < words.length; i += 32) send('keys ' + words.slice(i, i + 32).join(' '));
  }

  // For the tests: a connection lost as a phone loses it.
  hooks.dropConnection = () => socket && socket.close();

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    socket = new WebSocket(scheme + '//' + location.host + '/ws');
    socket.onopen = () => {
      $('link').textContent = 'connected';
      $('link').className = 'link';
      if (wanted) send('attach ' + wanted);
    };
    socket.onmessage = receive;
    socket.onclose = (e) => {
      hooks.closeCode = e.code;
      $('link').textContent = 'disconnected (' + e.code + '), trying again';
      $('link').className = 'link down';
      attached = null;
      hooks.state = -1;
      attachedView(false);
      setTimeout(connect, 2000);
    };
  }

  function charWord(ch) {
    const cp = ch.codePointAt(0);
    if (cp >= 0x20 && cp < 0x7F) return cp;
    const i = HIGH.indexOf(cp);
    return i >= 0 ? 0x80 + i : 0;
  }

  function keyWord(e) {
    if (e.altKey && !e.ctrlKey && !e.metaKey && e.code === 'KeyC') return KEY.altC;
    switch (e.key) {
      case 'Enter': return KEY.enter;
      case 'Backspace': return KEY.backspace;
      case 'Tab': return KEY.tab;
      case 'Escape': return KEY.esc;
      case 'ArrowUp': return KEY.up;
      case 'ArrowDown': return KEY.down;
      case 'ArrowLeft': return KEY.left;
      case 'ArrowRight': return KEY.right;
      case 'Home': return KEY.home;
      case 'End': return KEY.end;
      case 'Delete': return KEY.del;
    }
    if (e.ctrlKey || e.metaKey || e.altKey || e.key.length !== 1) return 0;
    return charWord(e.key);
  }

  document.addEventListener('keydown', (e) => {
    if (!attached || e.isComposing) return;
    const word = keyWord(e);
    if (!word) return;
    e.preventDefault();
    sendKeys([word]);
  });

  // Phones' on-screen keyboards send no key codes: their text arrives as input instead.
  keysEl.addEventListener('beforeinput', (e) => {
    if (!attached) return;
    e.preventDefault();
    if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') sendKeys([KEY.enter]);
    else if (e.inputType === 'deleteContentBackward') sendKeys([KEY.backspace]);
    else if (e.data) sendKeys(Array.from(e.data, charWord).filter((w) => w));
  });

  for (const b of document.querySelectorAll('#buttons button[data-key]'))
    b.addEventListener('click', () => {
      sendKeys([+b.dataset.key]);
      keysEl.focus({ preventScroll: true });
    });
  $('detach').addEventListener('click', () => send('detach'));
  frameEl.addEventListener('click', () => keysEl.focus({ preventScroll: true }));
  $('alerts').addEventListener('click', () => {
    if ('Notification' in window && Notification.permission === 'default') Notification.requestPermission();
    audio = audio || new AudioContext();
    audio.resume();
    $('alerts').textContent = 'Alerts on';
  });
  window.addEventListener('resize', fit);

  build();
  connect();
})();
