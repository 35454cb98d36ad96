// Loads the editor page's modules in Node as the page loads them in the browser: its
// .js files are ES modules (no package.json says so, and jsonc-parser's own says
// otherwise), and jsonc-parser's modules import their siblings without the .js
// extension, which index.html's import map supplies. node --experimental-loader.
const page = new URL('../../tools/editor/page/', import.meta.url).href;

export async function resolve(specifier, context, nextResolve) {
  const inPage = context.parentURL && context.parentURL.startsWith(page);
  if (inPage && /^\.\.?\//.test(specifier) && !/\.[cm]?js$/.test(specifier)) {
    return nextResolve(specifier + '.js', context);
  }
  return nextResolve(specifier, context);
}

export async function load(url, context, nextLoad) {
  if (url.startsWith(page) && url.endsWith('.js')) return nextLoad(url, {...context, format: 'module'});
  return nextLoad(url, context);
}
