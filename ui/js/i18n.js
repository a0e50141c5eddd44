// Stand-in: the label tables arrive with the page.
export const LANGUAGES = ["en", "fr", "zh-Hans"];
