// The page's scripts are ES modules in plain .js files, with no package.json
// above them that says so. Node 20 tells by their syntax; Node 18 (Debian 12's)
// would read them as CommonJS. Importing this first makes every .js file under
// ui/ load as a module, in both.

import { register } from 'node:module';

register('./page-modules-hooks.mjs', import.meta.url);
