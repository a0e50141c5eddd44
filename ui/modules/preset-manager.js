// The preset bar's model: the current name, the cached list, and the calls to
// the plug-in's preset functions. The page controller owns the dropdown.

const NATIVE_NAMES = {
  savePreset: "savePreset",
  savePresetWithDialog: "savePresetWithDialog",
  loadPreset: "loadPreset",
  loadPresetFromFile: "loadPresetFromFile",
  getPresetList: "getPresetList",
  getCurrentPreset: "getCurrentPreset",
  selectNextPreset: "selectNextPreset",
  selectPreviousPreset: "selectPreviousPreset",
  deletePreset: "deletePreset",
  isFactoryPreset: "isFactoryPreset",
};

const BRIDGE_POLL_MS = 50;
const LOG_PREFIX = "[PresetManager] ";

function nothing() {}

function bridgeExists() {
  return typeof window.__JUCE__ === "object" && window.__JUCE__ !== null && !!window.__JUCE__.backend;
}

// The one wait for the bridge, shared with the page controller: resolves with
// JUCE's backend once window.__JUCE__ has it.
export async function waitForBridge() {
  while (!bridgeExists()) await new Promise((resolve) => setTimeout(resolve, BRIDGE_POLL_MS));
  return window.__JUCE__.backend;
}

export class PresetManager {
  constructor(options = {}) {
    this.displayElement = options.displayElement ?? null;
    this.prevButton = options.prevButton ?? null;
    this.nextButton = options.nextButton ?? null;
    this.saveButton = options.saveButton ?? null;
    this.loadButton = options.loadButton ?? null;
    this.deleteButton = options.deleteButton ?? null;
    this.menuButton = options.menuButton ?? null; // accepted, not used
    this.getNativeFunction = options.getNativeFunction ?? null;
    this.onPresetChanged = options.onPresetChanged ?? nothing;
    this.onPresetListUpdated = options.onPresetListUpdated ?? nothing;

    this.currentPreset = "Default";
    this.presetList = [];
    this.isInitialized = false;
    this.native = {};
  }

  async initialize() {
    if (this.isInitialized) return;
    await waitForBridge();

    if (typeof this.getNativeFunction !== "function") {
      console.error(LOG_PREFIX + "getNativeFunction not provided - native functions unavailable");
      return;
    }
    for (const [key, name] of Object.entries(NATIVE_NAMES)) this.native[key] = this.getNativeFunction(name);

    const bind = (button, action) => button?.addEventListener("click", () => action());
    bind(this.prevButton, () => this.selectPrevious());
    bind(this.nextButton, () => this.selectNext());
    bind(this.saveButton, () => this.saveWithDialog());
    bind(this.loadButton, () => this.loadFromFile());
    bind(this.deleteButton, () => this.promptDelete());

    await this.refresh();
    this.isInitialized = true;
  }

  // Runs one native call; a throw or a rejection is logged and gives the fallback.
  async _safeCall(call, message, fallback = false) {
    try {
      return await call();
    } catch (error) {
      console.error(LOG_PREFIX + message + ":", error);
      return fallback;
    }
  }

  _show(name) {
    this.currentPreset = name;
    if (this.displayElement) this.displayElement.textContent = name;
  }

  async refresh() {
    try {
      const current = await this.native.getCurrentPreset();
      const name = current ? String(current) : "Default";
      const list = await this.native.getPresetList();
      this.presetList = Array.isArray(list) ? list.map(String) : [];
      this._show(name);
      this.onPresetListUpdated(this.getPresetList());
    } catch (error) {
      console.error(LOG_PREFIX + "Refresh failed:", error);
    }
  }

  async loadPreset(name) {
    return this._safeCall(async () => {
      const result = await this.native.loadPreset(name);
      if (result) {
        this._show(name);
        this.onPresetChanged(name);
      }
      return result;
    }, "Load failed");
  }

  async _step(select, message) {
    return this._safeCall(async () => {
      const name = await select();
      return name ? this.loadPreset(String(name)) : false;
    }, message);
  }

  selectNext() {
    return this._step(() => this.native.selectNextPreset(), "selectNext failed");
  }

  selectPrevious() {
    return this._step(() => this.native.selectPreviousPreset(), "selectPrevious failed");
  }

  // Runs a native dialog; on success the name it reports becomes current and
  // the name and list are read back from the plug-in.
  async _dialog(call, message, nameWhenEmpty) {
    const failed = { success: false, name: "" };
    return this._safeCall(
      async () => {
        const result = await call();
        if (!result || !result.success) return failed;
        this._show(result.name ? String(result.name) : nameWhenEmpty);
        await this.refresh();
        this.onPresetChanged(this.currentPreset);
        return result;
      },
      message,
      failed,
    );
  }

  saveWithDialog() {
    return this._dialog(() => this.native.savePresetWithDialog(), "saveWithDialog failed", "");
  }

  loadFromFile() {
    return this._dialog(() => this.native.loadPresetFromFile(), "loadFromFile failed", "Loaded Preset");
  }

  async savePreset(name) {
    if (typeof name !== "string" || name.trim() === "") {
      console.warn(LOG_PREFIX + "Empty preset name");
      return false;
    }
    const trimmed = name.trim();
    return this._safeCall(async () => {
      const result = await this.native.savePreset(trimmed);
      if (result) {
        this._show(trimmed);
        await this.refresh();
        this.onPresetChanged(this.currentPreset);
      }
      return result;
    }, "Save failed");
  }

  async deletePreset(name) {
    return this._safeCall(async () => {
      if (await this.native.isFactoryPreset(name)) {
        console.warn(LOG_PREFIX + "Cannot delete factory presets");
        return false;
      }
      const result = await this.native.deletePreset(name);
      if (result) await this.refresh();
      return result;
    }, "Delete failed");
  }

  isFactoryPreset(name) {
    return this._safeCall(() => this.native.isFactoryPreset(name), "isFactoryPreset failed");
  }

  promptDelete() {
    const name = this.currentPreset;
    if (window.confirm('Delete preset "' + name + '"?')) this.deletePreset(name);
  }

  getCurrentPreset() {
    return this.currentPreset;
  }

  getPresetList() {
    return [...this.presetList];
  }
}

function makeButton(text, label) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text;
  if (label) button.setAttribute("aria-label", label);
  return button;
}

// A self-contained bar for pages that have none in their markup.
export function createPresetBar(containerId, options = {}) {
  const container = document.getElementById(containerId);
  if (!container) {
    console.error(LOG_PREFIX + "Container not found: " + containerId);
    return null;
  }
  const bar = document.createElement("div");
  bar.style.display = "flex";
  bar.style.gap = "8px";
  const prevButton = makeButton("<", "Previous preset");
  const displayElement = document.createElement("span");
  displayElement.textContent = "Default";
  displayElement.style.minWidth = "120px";
  displayElement.style.textAlign = "center";
  const nextButton = makeButton(">", "Next preset");
  const loadButton = makeButton("Load", "Load preset from file");
  const saveButton = makeButton("Save", "Save preset");
  bar.append(prevButton, displayElement, nextButton, loadButton, saveButton);
  container.replaceChildren(bar);

  const manager = new PresetManager({
    displayElement,
    prevButton,
    nextButton,
    loadButton,
    saveButton,
    ...options,
  });
  manager.initialize();
  return manager;
}

window.CalvenorPresetManager = PresetManager;
window.createPresetBar = createPresetBar;
