'use strict';
// The live page: readouts, the meter's and the run's state, warnings, and a chart of the last
// five minutes, the last hour or the whole run, all from the recorder's Server-Sent Events on
// /events; the longer spans come from /api/chart, which the recorder keeps in bounded buckets.

const RECENT_MS = 5 * 60 * 1000;
const HOUR_MS = 60 * 60 * 1000;
const REFETCH_MS = 15000;  // a longer span is fetched again this often, and grows live meanwhile
const MAX_WARNINGS = 5;
const RETRY_MS = 2000;  // as the recorder's own "retry:" for a stream that broke
const VOLTAGE = '#1f5fbf';
const CURRENT = '#c0392b';
const LABEL_PX = 12;  // the axis labels' size in CSS pixels, on any screen
const recent = [];  // [time ms, volts, milliamperes], the last five minutes
let longer = [];  // the hour's or the run's points while one of them is shown
let span = '5min';
let refetch = null;
let records = 0;
let drawPending = false;
let run = null;  // the recorder's run object, and when it came
const warnings = [];

function byId(id) { return document.getElementById(id); }

// A readout as the record has it: the number's own digits ("5.0000"), not a rounded value.
function rawNumber(text, key) {
  const match = text.match(new RegExp('"' + key + '":(-?[0-9][0-9.eE+-]*|null)'));
  return match ? match[1] : null;
}

function showReadout(id, text, record, key) {
  const raw = rawNumber(text, key);
  let shown = '\u2014';
  if (raw !== null && raw !== 'null') {
    shown = raw;
  } else if (record[key + '_over_range']) {
    shown = '-OVLD-';
  }
  byId(id).textContent = shown;
}

// The meter's state as the recorder tells it; the readouts are dimmed unless it is there.
function showMeter(kind, text) {
  byId('meter-dot').className = 'dot ' + kind;
  byId('meter').textContent = text;
  document.querySelector('.readouts').classList.toggle('away', kind !== 'present');
}

function showState(state) {
  const present = state.meter === 'present';
  showMeter(present ? 'present' : 'away',
    present ? 'meter present' : (state.port_open ? 'meter away (no frames)' : 'meter away'));
  byId('device').textContent = state.device || '';
  records = state.records_total;
  byId('records').textContent = records + ' records';
  if ('broker' in state) {
    byId('broker').textContent = state.broker === 'connected' ? 'broker connected'
      : 'broker away, ' + state.broker_queued + ' waiting';
  }
}

// `fresh`: a record just taken (counted, and a point on the chart); else the latest one again.
function showRecord(text, fresh) {
  const record = JSON.parse(text);
  showReadout('voltage', text, record, 'voltage_V');
  showReadout('current', text, record, 'current_mA');
  showReadout('power', text, record, 'power_mW');
  showReadout('resistance', text, record, 'resistance_kOhm');
  showReadout('temperature', text, record, 'temperature_C');
  showReadout('energy', text, record, 'energy_mWh');
  showReadout('charge', text, record, 'charge_mAh');
  byId('time').textContent = record.time || '\u2014';
  if (!fresh) {
    return;
  }
  records++;
  byId('records').textContent = records + ' records';
  const t = Date.parse(record.time);
  if (!Number.isNaN(t)) {
    const point = [t, record.voltage_V, record.current_mA];
    recent.push(point);
    trim(recent, RECENT_MS);
    if (span !== '5min') {
      longer.push(point);
      if (span === 'hour') { trim(longer, HOUR_MS); }
    }
    scheduleDraw();
  }
}

function trim(points, windowMs) {
  const newest = points.length ? points[points.length - 1][0] : 0;
  while (points.length && points[0][0] < newest - windowMs) {
    points.shift();
  }
}

// --- the test run ---

function clockText(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60;
  return h + ':' + String(m).padStart(2, '0') + ':' + String(sec).padStart(2, '0');
}

function figure(value) {
  return typeof value === 'number' ? value.toFixed(4) : '\u2014';
}

// The running test as the recorder counts it (its figures as of its latest sample); the elapsed
// time goes on with the page's clock between two samples, which may be far apart.
function showRun() {
  const active = run !== null && run.state.active === true;
  byId('run-now').hidden = !active;
  if (!active) {
    return;
  }
  const state = run.state;
  byId('run-name').textContent = state.name ? '\u201c' + state.name + '\u201d' : '';
  const conditions = Array.isArray(state.conditions) ? state.conditions : [];
  byId('run-conditions').textContent = conditions.length
    ? 'until ' + conditions.join(' or ') : 'until stopped';
  const elapsed = (state.elapsed_s || 0) * 1000 + (performance.now() - run.came);
  byId('run-elapsed').textContent = clockText(elapsed);
  byId('run-charge').textContent = figure(state.charge_mAh);
  byId('run-energy').textContent = figure(state.energy_mWh);
}

function runEvent(event) {
  if (event.event === 'run-start') {
    const until = Array.isArray(event.conditions) && event.conditions.length
      ? ' until ' + event.conditions.join(' or ') : '';
    // The start's time in a span of its own that never wraps: a phone broke it at its hyphens.
    const since = document.createElement('span');
    since.className = 'instant';
    since.textContent = event.time || '';
    byId('run').replaceChildren(
      'running' + (event.name ? ' \u201c' + event.name + '\u201d' : '') + ' since ', since, until);
  } else if (event.event === 'run-stop') {
    byId('run').textContent = 'ended: ' + (event.reason || '');
  }
}

// A warning's condition held: a line in the banner at the top, the newest first; the run goes on.
function showWarning(event) {
  const what = event.condition || event.text || event.message || 'warning';
  let reading = '';
  if (event.reading !== undefined && event.reading !== null) {
    reading = typeof event.reading === 'object' ? JSON.stringify(event.reading) : String(event.reading);
  }
  warnings.unshift((event.time || '') + ' \u2014 ' + what + (reading ? ' (' + reading + ')' : ''));
  warnings.length = Math.min(warnings.length, MAX_WARNINGS);
  const banner = byId('warnings');
  banner.replaceChildren(...warnings.map((text) => {
    const line = document.createElement('p');
    line.textContent = 'Warning: ' + text;
    return line;
  }));
  banner.hidden = false;
}

// --- the chart ---

function scheduleDraw() {
  if (!drawPending) {
    drawPending = true;
    requestAnimationFrame(() => { drawPending = false; draw(); });
  }
}

// The upper end of an automatic range: 1, 2 or 5 times a power of ten above the largest value.
function niceTop(max) {
  if (!(max > 0)) { return 1; }
  const step = Math.pow(10, Math.floor(Math.log10(max)));
  for (const k of [1, 2, 5, 10]) {
    if (k * step >= max * 1.05) { return k * step; }
  }
  return 10 * step;
}

const TICKS_MS = [10e3, 30e3, 60e3, 120e3, 300e3, 600e3, 900e3, 1800e3, 3600e3, 7200e3, 10800e3,
  21600e3, 43200e3, 86400e3];

function durationText(ms) {
  if (ms < 60e3) { return Math.round(ms / 1000) + ' s'; }
  if (ms < 3600e3) { return +(ms / 60e3).toFixed(1) + ' min'; }
  return +(ms / 3600e3).toFixed(1) + ' h';
}

// The canvas at its size in CSS pixels times the screen's pixel ratio, so that lines and labels
// are sharp on a phone and the labels keep their size in CSS pixels at any width.
function fitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  const pw = Math.round(w * ratio), ph = Math.round(h * ratio);
  if (canvas.width !== pw || canvas.height !== ph) {
    canvas.width = pw;
    canvas.height = ph;
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { g: g, w: w, h: h };
}

function draw() {
  const canvas = byId('chart');
  const { g, w, h } = fitCanvas(canvas);
  const points = span === '5min' ? recent : longer;
  g.clearRect(0, 0, w, h);
  g.font = LABEL_PX + 'px sans-serif';
  // Room for the widest label on each side, and below for the time.
  let vMax = 0, iMax = 0;
  for (const p of points) {
    if (typeof p[1] === 'number') { vMax = Math.max(vMax, Math.abs(p[1])); }
    if (typeof p[2] === 'number') { iMax = Math.max(iMax, Math.abs(p[2])); }
  }
  const vTop = niceTop(vMax), iTop = niceTop(iMax);
  const vLabel = (k) => String(+(vTop * (5 - k) / 5).toPrecision(3));
  const iLabel = (k) => String(+(iTop * (5 - k) / 5).toPrecision(3));
  let left = 0, right = 0;
  for (let k = 0; k <= 5; k++) {
    left = Math.max(left, g.measureText(vLabel(k)).width);
    right = Math.max(right, g.measureText(iLabel(k)).width);
  }
  left = Math.ceil(left) + 10; right = Math.ceil(right) + 10;
  const top = 10, bottom = LABEL_PX + 12;
  // A window ends at the newest record; the run starts at its first and is at least a minute.
  const newest = points.length ? points[points.length - 1][0] : Date.now();
  let oldest, width;
  if (span === 'run') {
    oldest = points.length ? points[0][0] : newest;
    width = Math.max(60e3, newest - oldest);
  } else {
    width = span === 'hour' ? HOUR_MS : RECENT_MS;
    oldest = newest - width;
  }
  const plotW = Math.max(1, w - left - right), plotH = Math.max(1, h - top - bottom);
  const x = (t) => left + (t - oldest) / width * plotW;
  const y = (v, topValue) => top + (1 - v / topValue) * plotH;
  g.strokeStyle = '#e3e5e9';
  g.lineWidth = 1;
  for (let k = 0; k <= 5; k++) {
    const yy = top + k * plotH / 5;
    g.beginPath(); g.moveTo(left, yy); g.lineTo(w - right, yy); g.stroke();
    g.fillStyle = VOLTAGE; g.textAlign = 'right';
    g.fillText(vLabel(k), left - 5, yy + LABEL_PX / 3);
    g.fillStyle = CURRENT; g.textAlign = 'left';
    g.fillText(iLabel(k), w - right + 5, yy + LABEL_PX / 3);
  }
  // Time ticks no closer than a label's width (fewer of them on a narrow screen), and at most
  // eight: a minute apart over five minutes, as ten minutes over the hour.
  const labelW = g.measureText('-55 min').width + 12;
  const step = TICKS_MS.find((s) => width / s * labelW <= plotW && width / s <= 8) ||
    TICKS_MS[TICKS_MS.length - 1];
  g.fillStyle = '#5b6270'; g.textAlign = 'center';
  for (let t = 0; t <= width + 1; t += step) {
    if (span === 'run') {  // the time since the run's start
      g.fillText(durationText(t), x(oldest + t), h - 6);
    } else {  // the time before the newest record
      g.fillText(t === 0 ? 'now' : '-' + durationText(t), x(newest - t), h - 6);
    }
  }
  let drawn = 0;
  const curve = (index, topValue, colour) => {
    g.strokeStyle = colour; g.lineWidth = 2; g.beginPath();
    let open = false;
    for (const p of points) {
      if (typeof p[index] !== 'number') { open = false; continue; }  // a gap: the meter away
      const px = x(p[0]), py = y(Math.abs(p[index]), topValue);
      if (open) { g.lineTo(px, py); } else { g.moveTo(px, py); open = true; }
      drawn++;
    }
    g.stroke();
  };
  curve(2, iTop, CURRENT);
  curve(1, vTop, VOLTAGE);
  canvas.dataset.points = String(drawn);
  canvas.dataset.span = span;
}

// The hour's or the run's points from the recorder's buckets; a late answer for a span no longer
// chosen is dropped.
function fetchSpan() {
  const asked = span;
  fetch('/api/chart?span=' + asked, { cache: 'no-store' })
    .then((reply) => reply.json())
    .then((chart) => {
      if (asked === span) {
        longer = chart.points;
        scheduleDraw();
      }
    })
    .catch(() => {});  // the recorder away: the stream says so; the next fetch tries again
}

function chooseSpan(chosen) {
  span = chosen;
  for (const button of document.querySelectorAll('#spans button')) {
    button.setAttribute('aria-pressed', String(button.dataset.span === chosen));
  }
  clearInterval(refetch);
  longer = [];
  if (chosen !== '5min') {
    fetchSpan();
    refetch = setInterval(fetchSpan, REFETCH_MS);
  }
  scheduleDraw();
}

function connect() {
  const source = new EventSource('/events');
  source.addEventListener('open', () => { byId('link').className = 'up'; });
  source.addEventListener('error', () => {
    byId('link').className = 'away';
    byId('link').textContent = 'not connected to the recorder, trying again';
    // Without the recorder nothing says whether the meter is there; its hello says it again.
    showMeter('unknown', 'meter state unknown');
    // The browser retries a stream that broke, never one refused with an answer (the 503 of a
    // recorder with all its pages open): that one is asked for again here.
    if (source.readyState === EventSource.CLOSED) {
      setTimeout(connect, RETRY_MS);
    }
  });
  source.addEventListener('hello', (e) => {
    const hello = JSON.parse(e.data);
    recent.length = 0;
    for (const p of hello.chart) { recent.push(p); }
    trim(recent, RECENT_MS);
    showState(hello.state);
    if (span !== '5min') { fetchSpan(); }
    scheduleDraw();
  });
  source.addEventListener('record', (e) => { showRecord(e.data, true); });
  source.addEventListener('latest', (e) => { showRecord(e.data, false); });
  source.addEventListener('state', (e) => { showState(JSON.parse(e.data)); });
  source.addEventListener('run', (e) => {
    run = { state: JSON.parse(e.data), came: performance.now() };
    showRun();
  });
  source.addEventListener('event', (e) => {
    const event = JSON.parse(e.data);
    byId('event').textContent = (event.time || '') + ' ' + (event.event || '');
    if (event.event === 'warning') {
      showWarning(event);
    }
    runEvent(event);
  });
  source.addEventListener('result', (e) => {
    const result = JSON.parse(e.data);
    byId('run').textContent = 'ended' + (result.name ? ' (' + result.name + ')' : '') + ': ' +
      (result.stop_reason || '') + (typeof result.charge_mAh === 'number' ? ', ' + result.charge_mAh + ' mAh' : '') +
      (typeof result.energy_mWh === 'number' ? ', ' + result.energy_mWh + ' mWh' : '');
  });
}

for (const button of document.querySelectorAll('#spans button')) {
  button.addEventListener('click', () => chooseSpan(button.dataset.span));
}
window.addEventListener('resize', scheduleDraw);
setInterval(showRun, 1000);
draw();
connect();
