// Every translatable text of the panel, by key and language.
//
// This module only declares: the page controller imports it, and a module that
// threw while loading would take the whole controller down with it.
//
// LABELS holds visible captions and accessible names ({ t }); I18N holds the
// hover-help entries ({ t: title, b: body }) and the texts handed to the native
// save dialog (empty bodies). Every key has all three languages.

export const LANGUAGES = Object.freeze(["en", "fr", "zh-Hans"]);

function freezeDeep(value) {
  if (value && typeof value === "object") {
    for (const inner of Object.values(value)) freezeDeep(inner);
    Object.freeze(value);
  }
  return value;
}

export const LABELS = freezeDeep({
  "label.time": { en: { t: "TIME" }, fr: { t: "DURÉE" }, "zh-Hans": { t: "时间" } },
  "label.feedback": { en: { t: "FEEDBACK" }, fr: { t: "RÉINJ." }, "zh-Hans": { t: "反馈" } },
  "label.spread": { en: { t: "SPREAD" }, fr: { t: "ÉTAL." }, "zh-Hans": { t: "展宽" } },
  "label.mod": { en: { t: "MOD" }, fr: { t: "MOD" }, "zh-Hans": { t: "调制" } },
  "label.wet": { en: { t: "WET" }, fr: { t: "TRAITÉ" }, "zh-Hans": { t: "湿" } },
  "label.dry": { en: { t: "DRY" }, fr: { t: "DIRECT" }, "zh-Hans": { t: "干" } },
  "label.sync": { en: { t: "SYNC" }, fr: { t: "SYNCHRO" }, "zh-Hans": { t: "同步" } },
  "label.on": { en: { t: "ON" }, fr: { t: "MARCHE" }, "zh-Hans": { t: "开" } },
  "label.off": { en: { t: "OFF" }, fr: { t: "ARRÊT" }, "zh-Hans": { t: "关" } },
  "label.out": { en: { t: "OUT" }, fr: { t: "SORTIE" }, "zh-Hans": { t: "输出" } },
  "label.load": { en: { t: "Load" }, fr: { t: "Charger" }, "zh-Hans": { t: "载入" } },
  "label.save": { en: { t: "Save" }, fr: { t: "Enreg" }, "zh-Hans": { t: "保存" } },
  "label.presets": { en: { t: "Presets" }, fr: { t: "Préréglages" }, "zh-Hans": { t: "预设" } },
  "label.noPresets": {
    en: { t: "No presets available" },
    fr: { t: "Aucun préréglage disponible" },
    "zh-Hans": { t: "没有可用预设" },
  },
  "label.language": { en: { t: "Language" }, fr: { t: "Langue" }, "zh-Hans": { t: "语言" } },
  "label.hoverHelp": { en: { t: "Hover help" }, fr: { t: "Infobulles" }, "zh-Hans": { t: "悬停帮助" } },
  "ui.on": { en: { t: "On" }, fr: { t: "Marche" }, "zh-Hans": { t: "开" } },
  "ui.off": { en: { t: "Off" }, fr: { t: "Arrêt" }, "zh-Hans": { t: "关" } },
  "aria.prevPreset": {
    en: { t: "Previous preset" },
    fr: { t: "Préréglage précédent" },
    "zh-Hans": { t: "上一个预设" },
  },
  "aria.nextPreset": { en: { t: "Next preset" }, fr: { t: "Préréglage suivant" }, "zh-Hans": { t: "下一个预设" } },
  "aria.presetList": {
    en: { t: "Click to see all presets" },
    fr: { t: "Cliquer pour voir tous les préréglages" },
    "zh-Hans": { t: "点击查看全部预设" },
  },
  "aria.loadPreset": {
    en: { t: "Load preset from file" },
    fr: { t: "Charger un préréglage depuis un fichier" },
    "zh-Hans": { t: "从文件载入预设" },
  },
  "aria.savePreset": {
    en: { t: "Save current settings" },
    fr: { t: "Enregistrer les réglages actuels" },
    "zh-Hans": { t: "保存当前设置" },
  },
  "aria.settings": { en: { t: "Settings" }, fr: { t: "Réglages" }, "zh-Hans": { t: "设置" } },
  "aria.langSelect": {
    en: { t: "Interface language" },
    fr: { t: "Langue de l’interface" },
    "zh-Hans": { t: "界面语言" },
  },
  "aria.helpToggle": {
    en: { t: "Toggle hover help" },
    fr: { t: "Activer ou désactiver les infobulles" },
    "zh-Hans": { t: "开关悬停帮助" },
  },
});

export const I18N = freezeDeep({
  "tip.sync": {
    en: {
      t: "SYNC",
      b: "Locks the delay to the host's tempo, so the TIME knob chooses a note value instead of a time in milliseconds: 1/4, 1/8 and 1/16, each of them straight, dotted, triplet or quintuplet. If the host reports no tempo the delay keeps its millisecond time. Off or On.",
    },
    fr: {
      t: "SYNCHRO",
      b: "Verrouille le délai sur le tempo de l’hôte : le bouton DURÉE choisit alors une valeur de note au lieu d’une durée en millisecondes — 1/4, 1/8 et 1/16, chacune simple, pointée, en triolet ou en quintolet. Si l’hôte n’annonce aucun tempo, le délai garde sa durée en millisecondes. Arrêt ou Marche.",
    },
    "zh-Hans": {
      t: "同步",
      b: "把延迟锁定到宿主的节奏速度，于是 TIME 旋钮选择的是音符时值而不是毫秒时间：1/4、1/8 与 1/16，每一种都可以是普通、附点、三连音或五连音。宿主未报告速度时，延迟保持其毫秒时间。关或开。",
    },
  },
  "tip.time": {
    en: {
      t: "TIME",
      b: "How long an echo waits before it repeats. With SYNC off this knob is a free delay time in milliseconds; with SYNC on the same knob steps through note values instead, and the readout shows the division rather than a figure. 1 to 2000 ms.",
    },
    fr: {
      t: "DURÉE",
      b: "Le temps qu’un écho attend avant de se répéter. SYNCHRO à l’arrêt, ce bouton donne une durée de délai libre en millisecondes ; SYNCHRO en marche, le même bouton parcourt des valeurs de note et l’affichage montre la division au lieu d’un chiffre. 1 à 2000 ms.",
    },
    "zh-Hans": {
      t: "时间",
      b: "一次回声等待多久才重复。关闭同步时，这个旋钮是以毫秒计的自由延迟时间；开启同步后，同一个旋钮改为在音符时值之间逐档切换，读数显示的是时值而不是数字。1 到 2000 ms。",
    },
  },
  "tip.feedback": {
    en: {
      t: "FEEDBACK",
      b: "How much of each echo is fed back into the delay line, which is what sets how many repeats you hear and how slowly they fade. The return is capped just under unity, so even at the top of the range the tail decays instead of running away. 0 to 100 %.",
    },
    fr: {
      t: "RÉINJ.",
      b: "Réinjection : la part de chaque écho renvoyée dans la ligne à retard, ce qui décide du nombre de répétitions et de la lenteur de leur extinction. Le retour est plafonné juste sous l’unité, donc même en haut de la course la traîne s’éteint au lieu de s’emballer. 0 à 100 %.",
    },
    "zh-Hans": {
      t: "反馈",
      b: "每次回声有多少被送回延迟线，这决定了你能听到多少次重复、以及它们衰减得有多慢。回送量被限制在略低于单位增益处，因此即使调到顶端，尾音也会衰减而不会失控。0 到 100%。",
    },
  },
  "tip.spread": {
    en: {
      t: "SPREAD",
      b: "Offsets the right channel's delay from the left by up to 15 ms, so the repeats reach each ear at slightly different times and the echo widens. At 0 both channels share one delay time and the tail stays centred. 0 to 100 %.",
    },
    fr: {
      t: "ÉTAL.",
      b: "Étalement : décale le délai du canal droit par rapport au gauche jusqu’à 15 ms, si bien que les répétitions atteignent chaque oreille à des instants légèrement différents et que l’écho s’élargit. À 0 les deux canaux partagent la même durée et la traîne reste centrée. 0 à 100 %.",
    },
    "zh-Hans": {
      t: "展宽",
      b: "把右声道的延迟相对左声道最多偏移 15 ms，于是重复到达两耳的时间略有不同，回声因此变宽。为 0 时两个声道共用同一个延迟时间，尾音保持居中。0 到 100%。",
    },
  },
  "tip.mod": {
    en: {
      t: "MOD",
      b: "A slow sine at 0.3 Hz that wanders the delay time by up to 10 ms, detuning each repeat the way tape wow does. Both channels move on the same wave, so it thickens the echo rather than widening it. 0 to 100 %.",
    },
    fr: {
      t: "MOD",
      b: "Une sinusoïde lente à 0,3 Hz qui fait dériver la durée du délai jusqu’à 10 ms et désaccorde chaque répétition comme le pleurage d’une bande. Les deux canaux suivent la même onde : cela épaissit l’écho au lieu de l’élargir. 0 à 100 %.",
    },
    "zh-Hans": {
      t: "调制",
      b: "一个 0.3 Hz 的缓慢正弦波，让延迟时间最多游移 10 ms，像磁带抖晃那样把每次重复都轻微失谐。两个声道跟随同一条波形，因此它让回声变厚而不是变宽。0 到 100%。",
    },
  },
  "tip.wet": {
    en: {
      t: "WET",
      b: "The level of the delayed signal at the output. It is a level of its own rather than one half of a mix knob, so it does not take anything away from DRY and the two can be raised together. 0 to 100 %.",
    },
    fr: {
      t: "TRAITÉ",
      b: "Le niveau du signal retardé en sortie. C’est un niveau à part entière et non la moitié d’un réglage Mix : il ne retire rien à DIRECT et les deux peuvent monter ensemble. 0 à 100 %.",
    },
    "zh-Hans": {
      t: "湿",
      b: "延迟信号在输出端的电平。它是一个独立的电平，而不是混合旋钮的一半，因此不会从 DRY 那里拿走任何东西，两者可以一起提升。0 到 100%。",
    },
  },
  "tip.dry": {
    en: {
      t: "DRY",
      b: "The level of the untouched input at the output. Independent of WET, so pulling it to the bottom leaves the echoes alone on an effect send, and leaving it at the top keeps the source at full level. 0 to 100 %.",
    },
    fr: {
      t: "DIRECT",
      b: "Le niveau de l’entrée intacte en sortie. Indépendant de TRAITÉ : le ramener en bas ne laisse que les échos sur un départ d’effet, le laisser en haut garde la source à plein niveau. 0 à 100 %.",
    },
    "zh-Hans": {
      t: "干",
      b: "未经处理的输入在输出端的电平。它与 WET 相互独立，因此把它拉到底就只在效果发送上留下回声，把它保持在顶端则让源信号保持满电平。0 到 100%。",
    },
  },
  "tip.gearBtn": {
    en: {
      t: "Settings",
      b: "Opens the panel that sets the language of this interface. The labels on this page and this hover help switch with it, and the choice is kept with the session, so a project reopens in the language it was saved in.",
    },
    fr: {
      t: "Réglages",
      b: "Ouvre le panneau qui règle la langue de cette interface. Les libellés de cette page et ces infobulles changent avec elle, et le choix est conservé avec la session — un projet se rouvre dans la langue où il a été enregistré.",
    },
    "zh-Hans": {
      t: "设置",
      b: "打开设定本界面语言的面板。本页的标签与这些悬停帮助会随之切换，该选择随会话一同保存，因此项目会以保存时的语言重新打开。",
    },
  },
  "tip.langSelect": {
    en: {
      t: "Language",
      b: "The language of the labels on this page and of this hover help. Value readouts, the note divisions and preset names stay in English, so the page and the host always name the same thing the same way.",
    },
    fr: {
      t: "Langue",
      b: "La langue des libellés de cette page et de ces infobulles. Les valeurs affichées, les divisions rythmiques et les noms de préréglages restent en anglais, pour que la page et l’hôte nomment toujours la même chose de la même façon.",
    },
    "zh-Hans": {
      t: "语言",
      b: "本页标签与这些悬停帮助的语言。数值读数、音符时值与预设名称保持英文，让页面与宿主始终以同一种方式称呼同一个东西。",
    },
  },
  "tip.tipsToggle": {
    en: {
      t: "Hover Help",
      b: "Turns this hover help on and off. With it off, only the gear and this switch keep explaining themselves.",
    },
    fr: {
      t: "Infobulles",
      b: "Active ou désactive ces infobulles. Une fois désactivées, seuls l’engrenage et ce commutateur continuent de s’expliquer.",
    },
    "zh-Hans": {
      t: "悬停帮助",
      b: "开启或关闭这些悬停帮助。关闭后，只有齿轮和这个开关仍会自我说明。",
    },
  },
  "js.savePresetTitle": {
    en: { t: "Save Preset", b: "" },
    fr: { t: "Enregistrer le préréglage", b: "" },
    "zh-Hans": { t: "保存预设", b: "" },
  },
  "js.savePresetPrompt": {
    en: { t: "Enter a name for this preset:", b: "" },
    fr: { t: "Nom de ce préréglage :", b: "" },
    "zh-Hans": { t: "输入此预设的名称：", b: "" },
  },
  "js.save": { en: { t: "Save", b: "" }, fr: { t: "Enregistrer", b: "" }, "zh-Hans": { t: "保存", b: "" } },
  "js.cancel": { en: { t: "Cancel", b: "" }, fr: { t: "Annuler", b: "" }, "zh-Hans": { t: "取消", b: "" } },
});

// Hover-help anchors, in the order the texts are written.
// A row may also name a wrapper selector (the anchor becomes the nearest
// matching ancestor) and placeholder values.
export const TIP_BINDINGS = freezeDeep([
  { selector: "#sync-container", key: "tip.sync" },
  { selector: "#time-container", key: "tip.time" },
  { selector: "#feedback-container", key: "tip.feedback" },
  { selector: "#spread-container", key: "tip.spread" },
  { selector: "#mod-container", key: "tip.mod" },
  { selector: "#wet-container", key: "tip.wet" },
  { selector: "#dry-container", key: "tip.dry" },
  { selector: "#gear-btn", key: "tip.gearBtn" },
  { selector: "#lang-select", key: "tip.langSelect" },
  { selector: "#tips-toggle", key: "tip.tipsToggle" },
]);

// Visible texts that are deliberately never keyed. Not read at run time: it
// documents why these stay as they are in every language.
export const I18N_EXEMPT = freezeDeep([
  { text: "CALVENOR DIGITAL DELAY", reason: "the product's display name in the title, never translated" },
  {
    text: "Default",
    reason:
      "a preset name: the name is the preset's file name on disk, and translating it would rename presets in one language only",
  },
  { text: "Calvenor Audio", reason: "the brand, never translated" },
  { text: "English", reason: "the name of a language in its own language, never translated" },
  { text: "Français", reason: "the name of a language in its own language, never translated" },
]);

function textOf(tables, key, lang) {
  for (const table of tables) {
    const entry = table[key];
    if (entry) return (entry[lang] ?? entry.en).t;
  }
  return undefined;
}

// Replaces each {name} whose name is a property of vars. A value that is itself
// a key of one of the tables stands for its own text in lang; any other value
// is shown as a string. A {name} without a value stays as written.
export function fillPlaceholders(text, vars, lang, tables) {
  if (!vars) return String(text);
  return String(text).replace(/\{([^{}]+)\}/g, (whole, name) => {
    if (!Object.prototype.hasOwnProperty.call(vars, name)) return whole;
    const value = vars[name];
    const nested = typeof value === "string" ? textOf(tables, value, lang) : undefined;
    return nested ?? String(value);
  });
}

// Hover-help lookup: always answers { t, b }; a missing key becomes its own title.
export function tr(key, lang, vars) {
  const entry = I18N[key];
  if (!entry) {
    console.warn("i18n: missing key " + key);
    return { t: key, b: "" };
  }
  const texts = entry[lang] ?? entry.en;
  return {
    t: fillPlaceholders(texts.t, vars, lang, [I18N]),
    b: fillPlaceholders(texts.b ?? "", vars, lang, [I18N]),
  };
}
