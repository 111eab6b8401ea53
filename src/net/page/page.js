'use strict';
// The live page: readouts, the meter's and the run's state, and a chart of the last minutes,
// all from the recorder's Server-Sent Events on /events.

const SPAN_MS = 5 * 60 * 1000;
const VOLTAGE = '#1f5fbf';
const CURRENT = '#c0392b';
const points = [];  // [time ms, volts, milliamperes]
let records = 0;
let drawPending = false;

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
    points.push([t, record.voltage_V, record.current_mA]);
    trim();
    scheduleDraw();
  }
}

function trim() {
  const newest = points.length ? points[points.length - 1][0] : 0;
  while (points.length && points[0][0] < newest - SPAN_MS) {
    points.shift();
  }
}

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

function draw() {
  const canvas = byId('chart');
  const g = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height;
  const left = 56, right = 64, top = 10, bottom = 24;
  g.clearRect(0, 0, w, h);
  g.font = '12px sans-serif';
  g.strokeStyle = '#e3e5e9';
  g.lineWidth = 1;
  const newest = points.length ? points[points.length - 1][0] : Date.now();
  const oldest = newest - SPAN_MS;
  let vMax = 0, iMax = 0;
  for (const p of points) {
    if (typeof p[1] === 'number') { vMax = Math.max(vMax, Math.abs(p[1])); }
    if (typeof p[2] === 'number') { iMax = Math.max(iMax, Math.abs(p[2])); }
  }
  const vTop = niceTop(vMax), iTop = niceTop(iMax);
  const x = (t) => left + (t - oldest) / SPAN_MS * (w - left - right);
  const y = (v, topValue) => top + (1 - v / topValue) * (h - top - bottom);
  for (let k = 0; k <= 5; k++) {
    const yy = top + k * (h - top - bottom) / 5;
    g.beginPath(); g.moveTo(left, yy); g.lineTo(w - right, yy); g.stroke();
    g.fillStyle = VOLTAGE; g.textAlign = 'right';
    g.fillText(String(+(vTop * (5 - k) / 5).toPrecision(3)), left - 6, yy + 4);
    g.fillStyle = CURRENT; g.textAlign = 'left';
    g.fillText(String(+(iTop * (5 - k) / 5).toPrecision(3)), w - right + 6, yy + 4);
  }
  g.fillStyle = '#5b6270'; g.textAlign = 'center';
  for (let m = 0; m <= 5; m++) {
    g.fillText(m === 5 ? 'now' : '-' + (5 - m) + ' min', x(oldest + m * 60000), h - 6);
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
}

function connect() {
  const source = new EventSource('/events');
  source.addEventListener('open', () => { byId('link').className = 'up'; });
  source.addEventListener('error', () => {
    byId('link').className = 'away';
    byId('link').textContent = 'not connected to the recorder, trying again';
    // Without the recorder nothing says whether the meter is there; its hello says it again.
    showMeter('unknown', 'meter state unknown');
  });
  source.addEventListener('hello', (e) => {
    const hello = JSON.parse(e.data);
    points.length = 0;
    for (const p of hello.chart) { points.push(p); }
    trim();
    showState(hello.state);
    scheduleDraw();
  });
  source.addEventListener('record', (e) => { showRecord(e.data, true); });
  source.addEventListener('latest', (e) => { showRecord(e.data, false); });
  source.addEventListener('state', (e) => { showState(JSON.parse(e.data)); });
  source.addEventListener('event', (e) => {
    const event = JSON.parse(e.data);
    byId('event').textContent = (event.time || '') + ' ' + (event.event || '');
    if (event.event === 'run-start') {
      const until = Array.isArray(event.conditions) && event.conditions.length
        ? ' until ' + event.conditions.join(' or ') : '';
      byId('run').textContent = 'running' + (event.name ? ' \u201c' + event.name + '\u201d' : '') +
        ' since ' + (event.time || '') + until;
    } else if (event.event === 'run-stop') {
      byId('run').textContent = 'ended: ' + (event.reason || '');
    }
  });
  source.addEventListener('result', (e) => {
    const result = JSON.parse(e.data);
    byId('run').textContent = 'ended' + (result.name ? ' (' + result.name + ')' : '') + ': ' +
      (result.stop_reason || '') + (typeof result.charge_mAh === 'number' ? ', ' + result.charge_mAh + ' mAh' : '') +
      (typeof result.energy_mWh === 'number' ? ', ' + result.energy_mWh + ' mWh' : '');
  });
}

draw();
connect();
