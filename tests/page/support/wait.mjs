// Waiting in the page tests, shared by every file.
//
// A positive assertion waits for its condition (waitFor); a fixed sleep only
// stands before a negative one, "nothing happened within X".

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls an expression in the page until it is truthy, and gives its value.
// options.arg, when given, is passed to the function; timeoutMs (5000) and
// what (for the message) say how long and what for.
export async function waitFor(page, fnOrSource, options = {}) {
  const { timeoutMs = 5000, what = 'condition' } = options;
  const args = 'arg' in options ? [options.arg] : [];
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await page.evaluate(fnOrSource, ...args);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}
