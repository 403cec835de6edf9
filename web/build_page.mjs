// Puts quilon.html together: the page's markup with its style, the program
// (emscripten's script, the WebAssembly inside it) and the page's own script,
// all inline, under a Content-Security-Policy that lets those run and nothing
// else: no request of any kind can leave the page.
//
//   node build_page.mjs PROGRAM.js OUT.html
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [program, out] = process.argv.slice(2);
if (!program || !out) {
  console.error('usage: node build_page.mjs PROGRAM.js OUT.html');
  process.exit(2);
}
const here = new URL('.', import.meta.url);
const source = (name) => readFileSync(new URL(name, here), 'utf8');

// The program runs with fetch and XMLHttpRequest out of its reach: it has its
// WebAssembly inline and would otherwise first try to fetch that as a data
// address, which the policy refuses (and reports) before it reads it inline.
const wrapped = `const createQuilon = ((fetch, XMLHttpRequest) => {\n${readFileSync(program, 'utf8')}\n` +
  'return createQuilon;\n})();\n';
// The bits of a key's flags and result, from the one enum both sides take
// (console/web_keys.h), as an object literal the page's script starts from;
// a name the page uses that the enum lacks stops the build.
function withKeyBits(script) {
  const header = source('../console/web_keys.h').replace(/\/\/.*$/gm, '');
  const body = /enum WebKeyBits\b[^{]*\{([^}]*)\}/.exec(header);
  if (!body) throw new Error('console/web_keys.h holds no enum WebKeyBits');
  const bits = new Map([...body[1].matchAll(/(\w+)\s*=\s*(\d+)/g)].map(([, name, value]) => [name, value]));
  for (const [, name] of script.matchAll(/keyBits\.(\w+)/g)) {
    if (!bits.has(name)) throw new Error(`page.js uses keyBits.${name}, which WebKeyBits lacks`);
  }
  if (!script.includes('@WEB_KEY_BITS@')) throw new Error('page.js has no place for the key bits');
  const literal = `Object.freeze({ ${[...bits].map(([name, value]) => `${name}: ${value}`).join(', ')} })`;
  return script.replace('@WEB_KEY_BITS@', literal);
}
const script = withKeyBits(source('page.js'));
const parts = { style: source('page.css'), program: wrapped, script };
for (const [name, text] of Object.entries(parts)) {
  // Inline text ends at the first closing tag of its element.
  if (/<\/(script|style)/i.test(text)) throw new Error(`${name} holds a closing tag`);
}

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy = [
  "default-src 'none'",
  `script-src ${hash(parts.program)} ${hash(parts.script)} 'wasm-unsafe-eval'`,
  // The second, empty style element takes the cells' drawn box lines, set
  // through the style sheet's own interface as the screen is sized.
  `style-src ${hash(parts.style)} ${hash('')}`,
  'img-src data:',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

const fill = { POLICY: policy, STYLE: parts.style, PROGRAM: parts.program, SCRIPT: parts.script };
const page = source('page.html').replace(/@(POLICY|STYLE|PROGRAM|SCRIPT)@/g, (_, key) => fill[key]);
writeFileSync(out, page);
