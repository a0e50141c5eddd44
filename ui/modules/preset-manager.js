// Stand-in: the preset bar arrives with the page.
export class PresetManager {}
