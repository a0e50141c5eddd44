// The plug-in's native side, played inside the page for the page tests.
//
// Loaded as a classic script at the top of <head>, so window.__JUCE__ exists
// before any module runs, as it does in the plug-in. JUCE's own
// check_native_interop.js then adds window.__JUCE__.backend; every answer goes
// back through backend.emitByBackend(eventId, jsonText), looked up when it is
// sent, exactly the way the plug-in's evaluateJavascript calls reach the page.
//
// What the plug-in does and this copies (JUCE's WebBrowserComponent,
// Web*Relay and Web*ParameterAttachment, and source/editor/):
// - native calls answer later with __juce__complete {promiseId, result}; an
//   unknown name is never answered; nothing ever rejects;
// - a relay answers requestInitialUpdate with propertiesChanged, then
//   valueChanged;
// - a value the page sends that changes the parameter comes back as
//   valueChanged (the attachment hears its own parameter change), with the
//   value the parameter actually took: snapped to the step, and a 32-bit float;
//   the same value sent twice is not echoed twice;
// - a toggle value that is not a boolean, or a slider/combo value that is not
//   a number, is ignored;
// - loading a preset pushes every parameter to the page before the call
//   completes.
//
// Config (window.__fakeConfig, from the test):
//   functions: { name: { result } | { results: [a, b] } | { delayMs } |
//                { never: true } | { throws: "message" } }
//   (also { delaysMs: [a, b] }: per call, the last repeating, so that
//    answers can arrive out of call order; and { hold: [n, …] | true }: the
//    nth calls (1-based) wait until __fake.release(name) lets them answer,
//    so a test decides the order of answers without timing)
//   omitFunctions: [names]     omitRelays: [names]
//   parameters: { time: 750, sync: true, division: 3 }   (plain values)
//   echo: false | { time: false }                        (default: as JUCE)
//   delayMs: default answer delay     version, language
//   presets: { names, current, factory, values: {name: {param: plain}},
//              dialogName (null = cancelled), fileName (null = cancelled) }
//   prelude: source evaluated once this is set up, before the page's modules
//   holdInitialUpdates: true   relays answer requestInitialUpdate only at
//                              __fake.releaseInitialUpdates([names])
(function () {
  'use strict';

  const config = window.__fakeConfig || {};
  const now = () => performance.now();

  const calls = [];
  const messages = [];
  const consoleLog = [];
  const errors = [];
  const gestureLog = [];
  const sentLog = [];

  // ---- What the page says and breaks ---------------------------------------

  function isErrorLike(value) {
    return (
      value instanceof Error ||
      (typeof DOMException === 'function' && value instanceof DOMException) ||
      Object.prototype.toString.call(value) === '[object Error]'
    );
  }

  function describe(value) {
    if (typeof value === 'string') return value;
    if (isErrorLike(value)) return String(value);
    if (value !== null && typeof value === 'object') {
      try {
        return JSON.stringify(value);
      } catch {
        return String(value);
      }
    }
    return String(value);
  }

  for (const level of ['log', 'info', 'warn', 'error']) {
    const original = console[level];
    console[level] = function (...args) {
      consoleLog.push({ level, text: args.map(describe).join(' '), t: now() });
      return original.apply(this, args);
    };
  }

  // Capturing, so failed <script>/<img>/<link> loads are seen as well.
  window.addEventListener(
    'error',
    (event) => {
      if (event instanceof ErrorEvent) {
        errors.push({
          type: 'error',
          message: event.message,
          source: event.filename,
          line: event.lineno,
          stack: (event.error && event.error.stack) || '',
          t: now(),
        });
      } else if (event.target && event.target !== window) {
        const target = event.target;
        errors.push({
          type: 'resource',
          message: `failed to load ${target.tagName ? target.tagName.toLowerCase() : 'resource'}`,
          source: target.src || target.href || '',
          t: now(),
        });
      }
    },
    true,
  );

  window.addEventListener('unhandledrejection', (event) => {
    errors.push({
      type: 'unhandledrejection',
      message: describe(event.reason),
      stack: (event.reason && event.reason.stack) || '',
      t: now(),
    });
  });

  // ---- Sending to the page --------------------------------------------------

  // An exception thrown by a page listener ends in the plug-in's
  // evaluateJavascript result, not in window.onerror; it is recorded here so
  // tests still see it.
  function deliver(eventId, object) {
    const backend = window.__JUCE__ && window.__JUCE__.backend;
    if (!backend || typeof backend.emitByBackend !== 'function') {
      errors.push({ type: 'undelivered', message: `no backend for ${eventId}`, t: now() });
      return false;
    }
    try {
      backend.emitByBackend(eventId, JSON.stringify(object === undefined ? null : object));
    } catch (error) {
      errors.push({
        type: 'listener',
        eventId,
        message: describe(error),
        stack: (error && error.stack) || '',
        t: now(),
      });
    }
    return true;
  }

  const later = (delayMs, fn) => setTimeout(fn, delayMs);

  // ---- Parameters, with the plug-in's ranges in 32-bit float arithmetic ----

  const f32 = Math.fround;
  const step = f32(0.1);

  function makeRange(start, end, interval) {
    return { start: f32(start), end: f32(end), interval: f32(interval), skew: 1 };
  }

  // NormalisableRange<float>: snapToLegalValue, convertTo0to1, convertFrom0to1.
  function snap(range, v) {
    if (range.interval > 0) {
      const steps = Math.floor(f32(f32(f32(v - range.start) / range.interval) + 0.5));
      v = f32(range.start + f32(range.interval * steps));
    }
    return v <= range.start || range.end <= range.start ? range.start : v >= range.end ? range.end : v;
  }
  const clamp01 = (v) => Math.min(1, Math.max(0, v));
  const rangeTo0to1 = (range, v) => clamp01(f32(f32(v - range.start) / f32(range.end - range.start)));
  const rangeFrom0to1 = (range, p) => f32(range.start + f32(f32(range.end - range.start) * clamp01(p)));

  // RangedAudioParameter's conversions snap on both sides.
  const toNormalised = (param, plain) => rangeTo0to1(param.range, snap(param.range, f32(plain)));
  const fromNormalised = (param, n) => snap(param.range, rangeFrom0to1(param.range, clamp01(n)));

  // juce::approximatelyEqual for floats.
  const approximatelyEqual = (a, b) =>
    a === b ||
    Math.abs(a - b) <= Math.max(1.1754943508222875e-38, 1.1920928955078125e-7 * Math.max(Math.abs(a), Math.abs(b)));

  const divisionChoices = [
    '1/4',
    '1/8',
    '1/16',
    '1/4D',
    '1/8D',
    '1/16D',
    '1/4T',
    '1/8T',
    '1/16T',
    '1/4(5)',
    '1/8(5)',
    '1/16(5)',
  ];

  // Index = the host's parameter order (source/processor/Parameters.h).
  const parameterTable = [
    { id: 'time', kind: 'slider', name: 'Time', index: 0, range: makeRange(1, 2000, step), def: 500, label: 'ms' },
    { id: 'sync', kind: 'toggle', name: 'Sync', index: 1, range: makeRange(0, 1, 1), def: 0 },
    {
      id: 'division',
      kind: 'comboBox',
      name: 'Division',
      index: 2,
      range: makeRange(0, divisionChoices.length - 1, 1),
      def: 1,
    },
    { id: 'feedback', kind: 'slider', name: 'Feedback', index: 3, range: makeRange(0, 100, step), def: 30, label: '%' },
    { id: 'spread', kind: 'slider', name: 'Spread', index: 4, range: makeRange(0, 100, step), def: 0, label: '%' },
    { id: 'mod', kind: 'slider', name: 'Mod', index: 5, range: makeRange(0, 100, step), def: 0, label: '%' },
    { id: 'wet', kind: 'slider', name: 'Wet', index: 6, range: makeRange(0, 100, step), def: 30, label: '%' },
    { id: 'dry', kind: 'slider', name: 'Dry', index: 7, range: makeRange(0, 100, step), def: 100, label: '%' },
  ];
  const params = new Map(parameterTable.map((p) => [p.id, p]));

  const plainOf = (param, value) => (typeof value === 'boolean' ? (value ? 1 : 0) : Number(value));
  const initialValues = config.parameters || {};
  for (const param of parameterTable) {
    const initial = param.id in initialValues ? plainOf(param, initialValues[param.id]) : param.def;
    param.value = fromNormalised(param, toNormalised(param, initial)); // plain, as the parameter holds it
    param.relayValue = param.value; // WebSliderRelay keeps the last value it saw or sent
  }

  const omittedRelays = new Set(config.omitRelays || []);
  const heldInitialUpdates = [];
  const relayEventId = { slider: '__juce__slider', toggle: '__juce__toggle', comboBox: '__juce__comboBox' };
  const relays = new Map();
  for (const param of parameterTable) {
    if (!omittedRelays.has(param.id)) relays.set(relayEventId[param.kind] + param.id, param);
  }

  function echoes(param) {
    if (config.echo === undefined || config.echo === true) return true;
    if (config.echo === false) return false;
    return config.echo[param.id] !== false;
  }

  function eventIdOf(param) {
    return relayEventId[param.kind] + param.id;
  }

  // The attachment's setValue for a parameter now at normalised value n:
  // what its relay sends. Worked out at once, sent later or now.
  function relayValue(param, n) {
    if (param.kind === 'slider') {
      param.relayValue = fromNormalised(param, n);
      return param.relayValue;
    }
    if (param.kind === 'toggle') return fromNormalised(param, n) >= 0.5;
    return toNormalised(param, fromNormalised(param, n));
  }

  function pushValue(param, n) {
    if (!relays.has(eventIdOf(param))) return undefined;
    const value = relayValue(param, n);
    deliver(eventIdOf(param), { eventType: 'valueChanged', value });
    return value;
  }

  function sendInitialUpdate(param) {
    const properties = { eventType: 'propertiesChanged' };
    if (param.kind === 'slider') {
      const r = param.range;
      Object.assign(properties, {
        start: r.start,
        end: r.end,
        skew: r.skew,
        name: param.name,
        label: param.label,
        numSteps: Math.trunc(f32(f32(r.end - r.start) / r.interval)) + 1,
        interval: r.interval,
        parameterIndex: param.index,
      });
    } else {
      Object.assign(properties, { name: param.name, parameterIndex: param.index });
      if (param.kind === 'comboBox') properties.choices = divisionChoices.slice();
    }
    deliver(eventIdOf(param), properties);
    pushValue(param, toNormalised(param, param.value));
  }

  // A host-side change: setValueNotifyingHost tells the attachment whether or
  // not the value moved.
  function setNormalised(param, n) {
    param.value = fromNormalised(param, n);
    return pushValue(param, n);
  }

  // The attachment turning a page value into a parameter change; the echo
  // follows only when the parameter moved.
  function changeFromPage(param, plain, gesture) {
    const n = toNormalised(param, plain);
    if (approximatelyEqual(toNormalised(param, param.value), n)) return;
    if (gesture) gestureLog.push({ name: param.id, type: 'complete', t: now() });
    param.value = fromNormalised(param, n);
    if (!echoes(param)) return;
    const value = relayValue(param, n);
    later(0, () => deliver(eventIdOf(param), { eventType: 'valueChanged', value }));
  }

  function handleRelayEvent(param, payload) {
    const type = payload && payload.eventType;
    if (type === 'requestInitialUpdate') {
      if (config.holdInitialUpdates) heldInitialUpdates.push(param);
      else later(0, () => sendInitialUpdate(param));
      return;
    }
    if (param.kind === 'slider' && (type === 'sliderDragStarted' || type === 'sliderDragEnded')) {
      gestureLog.push({ name: param.id, type: type === 'sliderDragStarted' ? 'start' : 'end', t: now() });
      return;
    }
    if (type !== 'valueChanged') return;

    const value = payload.value;
    if (param.kind === 'toggle') {
      if (typeof value !== 'boolean') return;
      sentLog.push({ name: param.id, value, t: now() });
      changeFromPage(param, value ? 1 : 0, true);
    } else if (typeof value === 'number') {
      sentLog.push({ name: param.id, value, t: now() });
      if (param.kind === 'slider') {
        const incoming = f32(value);
        const previous = param.relayValue;
        param.relayValue = incoming;
        if (!approximatelyEqual(previous, incoming)) changeFromPage(param, incoming, false);
      } else {
        changeFromPage(param, fromNormalised(param, f32(value)), true);
      }
    }
  }

  // ---- Presets, language, version -------------------------------------------

  const presetConfig = config.presets || {};
  const byName = (a, b) => a.toLowerCase().localeCompare(b.toLowerCase());
  const presets = {
    names: (presetConfig.names || ['Clean Repeat', 'Default', 'Dotted Eighth', 'Long Ambient', 'Tape Echo'])
      .slice()
      .sort(byName),
    current: presetConfig.current !== undefined ? presetConfig.current : 'Default',
    factory: (presetConfig.factory || []).slice(),
    values: Object.assign(
      {
        'Clean Repeat': { time: 500, feedback: 55, spread: 0, mod: 0, wet: 30, dry: 100 },
        'Dotted Eighth': { time: 500, sync: true, division: 4, feedback: 35, spread: 30, mod: 0, wet: 40, dry: 100 },
        'Long Ambient': { time: 800, feedback: 65, spread: 40, mod: 35, wet: 45, dry: 80 },
        'Tape Echo': { time: 400, feedback: 45, spread: 25, mod: 40, wet: 35, dry: 100 },
      },
      presetConfig.values || {},
    ),
    dialogName: 'dialogName' in presetConfig ? presetConfig.dialogName : 'My Preset',
    fileName: 'fileName' in presetConfig ? presetConfig.fileName : null,
    lastIndex: -1,
  };
  let language = config.language || 'en';
  const languages = ['en', 'fr', 'zh-Hans'];

  // Every preset parameter is set, a missing one to its default, as the
  // preset manager does.
  function applyPreset(name) {
    const stored = presets.values[name] || {};
    for (const param of parameterTable) {
      const plain = param.id in stored ? plainOf(param, stored[param.id]) : param.def;
      setNormalised(param, toNormalised(param, plain));
    }
  }

  function savePresetNamed(name) {
    name = text([name]);
    if (name === '' || presets.factory.includes(name)) return false;
    if (!presets.names.includes(name)) presets.names = presets.names.concat(name).sort(byName);
    presets.values[name] = Object.fromEntries(parameterTable.map((p) => [p.id, p.value]));
    presets.current = name;
    return true;
  }

  function stepPreset(direction) {
    const list = presets.names;
    if (list.length === 0) return presets.current;
    let base = list.indexOf(presets.current);
    if (base >= 0) presets.lastIndex = base;
    else if (presets.lastIndex < 0) return list[0];
    else base = presets.lastIndex;
    base = Math.min(base, list.length - 1);
    return list[(base + direction + list.length) % list.length];
  }

  const presetResult = (success, name) => ({ success, name: success ? name : '' });
  const text = (args) => (args.length === 0 || args[0] === null || args[0] === undefined ? '' : String(args[0]));

  // The native functions, answering with what the plug-in answers.
  const model = {
    getPluginVersion: () => config.version || '1.9.1',
    getUiLanguage: () => language,
    setUiLanguage: (...args) => {
      if (args.length > 0) language = languages.includes(String(args[0])) ? String(args[0]) : 'en';
      return language;
    },
    getCurrentPreset: () => presets.current,
    getPresetList: () => presets.names.slice(),
    isFactoryPreset: (...args) => args.length > 0 && presets.factory.includes(text(args)),
    loadPreset: (...args) => {
      const name = text(args);
      if (name === '' || !presets.names.includes(name)) return false;
      applyPreset(name);
      presets.current = name;
      return true;
    },
    savePreset: (...args) => args.length > 0 && savePresetNamed(args[0]),
    deletePreset: (...args) => {
      const name = text(args);
      if (name === '' || presets.factory.includes(name) || !presets.names.includes(name)) return false;
      presets.names = presets.names.filter((n) => n !== name);
      delete presets.values[name];
      if (presets.current === name) presets.current = 'Default';
      return true;
    },
    selectNextPreset: () => stepPreset(1),
    selectPreviousPreset: () => stepPreset(-1),
    savePresetWithDialog: () => {
      const saved = presets.dialogName !== null && savePresetNamed(presets.dialogName);
      return presetResult(saved, presets.current);
    },
    loadPresetFromFile: () => {
      if (presets.fileName === null) return presetResult(false, '');
      applyPreset(presets.fileName);
      presets.current = presets.fileName;
      return presetResult(true, presets.fileName);
    },
  };

  // ---- Native calls ----------------------------------------------------------

  const omittedFunctions = new Set(config.omitFunctions || []);
  const functionNames = [
    'savePreset',
    'loadPreset',
    'deletePreset',
    'getPresetList',
    'getCurrentPreset',
    'isFactoryPreset',
    'selectNextPreset',
    'selectPreviousPreset',
    'savePresetWithDialog',
    'loadPresetFromFile',
    'getPluginVersion',
    'getUiLanguage',
    'setUiLanguage',
  ].filter((name) => !omittedFunctions.has(name));
  const callCounts = {};

  const heldCalls = [];

  function handleInvoke(payload) {
    const name = payload.name;
    const args = Array.isArray(payload.params) ? payload.params : [];
    const behaviour = (config.functions && config.functions[name]) || {};
    const call = { name, params: args, t: now() };
    calls.push(call);

    // The only way a call fails with JUCE's library: its promises never reject.
    if (behaviour.throws !== undefined) {
      call.threw = true;
      throw new Error(String(behaviour.throws));
    }
    if (!functionNames.includes(name) || behaviour.never) return;

    const count = (callCounts[name] = (callCounts[name] || 0) + 1);
    const delayMs = Array.isArray(behaviour.delaysMs)
      ? behaviour.delaysMs[Math.min(count, behaviour.delaysMs.length) - 1]
      : behaviour.delayMs !== undefined
        ? behaviour.delayMs
        : config.delayMs || 0;
    const answer = () => {
      let result;
      if (Array.isArray(behaviour.results)) result = behaviour.results[Math.min(count, behaviour.results.length) - 1];
      else if ('result' in behaviour) result = behaviour.result;
      else result = model[name](...args);
      deliver('__juce__complete', { promiseId: payload.resultId, result });
      call.answered = true;
    };
    const held = behaviour.hold === true || (Array.isArray(behaviour.hold) && behaviour.hold.includes(count));
    if (held) heldCalls.push({ name, count, answer });
    else later(delayMs, answer);
  }

  function postMessage(message) {
    let parsed;
    try {
      parsed = JSON.parse(message);
    } catch {
      messages.push({ eventId: undefined, payload: message, invalid: true, t: now() });
      return;
    }
    const { eventId, payload } = parsed || {};
    messages.push({ eventId, payload, t: now() });

    if (eventId === '__juce__invoke') handleInvoke(payload || {});
    else if (relays.has(eventId)) handleRelayEvent(relays.get(eventId), payload);
  }

  const relayNames = (kind) =>
    parameterTable.filter((p) => p.kind === kind && !omittedRelays.has(p.id)).map((p) => p.id);

  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ['linux'],
      __juce__functions: functionNames,
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: relayNames('slider'),
      __juce__toggles: relayNames('toggle'),
      __juce__comboBoxes: relayNames('comboBox'),
    },
    postMessage,
  };

  // ---- The tests' handle ---------------------------------------------------

  function paramNamed(name, kind) {
    const param = params.get(name);
    if (!param || (kind && param.kind !== kind)) throw new Error(`no ${kind || 'parameter'} called ${name}`);
    return param;
  }

  window.__fake = {
    config,
    calls,
    messages,
    console: consoleLog,
    errors,
    presets,
    gestureLog,
    sentLog,
    // 'start' / 'end' for slider drags, 'complete' for toggle and combo changes.
    gestures: (name) => gestureLog.filter((g) => g.name === name).map((g) => g.type),
    // The values the page sent for one relay, in order.
    sent: (name) => sentLog.filter((s) => s.name === name).map((s) => s.value),
    parameters: () =>
      Object.fromEntries(parameterTable.map((p) => [p.id, p.kind === 'toggle' ? p.value >= 0.5 : p.value])),
    // Host-side changes (automation, a restored state); each returns what the
    // relay sent, or undefined when that relay is missing.
    setParameter: (name, plainValue) => {
      const param = paramNamed(name);
      return setNormalised(param, toNormalised(param, plainOf(param, plainValue)));
    },
    setToggle: (name, on) => {
      const param = paramNamed(name, 'toggle');
      return setNormalised(param, on ? 1 : 0);
    },
    setCombo: (name, index) => {
      const param = paramNamed(name, 'comboBox');
      return setNormalised(param, toNormalised(param, index));
    },
    emit: (eventId, object) => deliver(eventId, object),
    // Answers the oldest held call of that function (or its nth call), at once.
    release: (name, count) => {
      const index = heldCalls.findIndex((h) => h.name === name && (count === undefined || h.count === count));
      if (index < 0) throw new Error(`no held call of ${name}`);
      heldCalls.splice(index, 1)[0].answer();
    },
    held: () => heldCalls.map((h) => `${h.name}#${h.count}`),
    // With holdInitialUpdates: answers the held requests (all, or the named
    // relays'), in the order they came, each in its own task as the plug-in does.
    releaseInitialUpdates: (names) => {
      const released = heldInitialUpdates.filter((p) => !names || names.includes(p.id));
      for (const param of released) {
        heldInitialUpdates.splice(heldInitialUpdates.indexOf(param), 1);
        later(0, () => sendInitialUpdate(param));
      }
      return released.map((p) => p.id);
    },
    // The editor's meter timer: the same script, the level limited to 0…1.
    meter: (level) => {
      const shown = Number.isNaN(level) ? 0 : Math.min(1, Math.max(0, level));
      (0, eval)(`if (typeof updateLEDMeter === 'function') { updateLEDMeter(${shown.toFixed(4)}); }`);
    },
  };

  if (config.prelude) (0, eval)(config.prelude);
})();
