// ESLint's checks of the effect editor's page (browser ES modules) and of its unit
// tests (Node). CommonJS, as the top-level package.json has no "type": ./dev format
// runs ESLint with the build folder's npm packages on NODE_PATH, which require() reads.
const js = require('@eslint/js');
const globals = require('globals');

// The recommended rules, and: a name never reassigned is a const, == only against
// null, no var; an argument a function must take but does not use starts with _, and
// the names a rest pattern leaves out ({$ref, ...own}) may go unused.
const rules = {
  ...js.configs.recommended.rules,
  'no-unused-vars': [
    'error',
    {args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true},
  ],
  'prefer-const': ['error', {destructuring: 'all'}],
  eqeqeq: ['error', 'always', {null: 'ignore'}],
  'no-var': 'error',
};

// ES2022: what Debian's Node.js 18, which runs the unit tests, reads.
const checked = (files, sourceType, env) => ({
  files,
  languageOptions: {ecmaVersion: 2022, sourceType, globals: env},
  rules,
});

module.exports = [
  {ignores: ['tools/editor/page/vendor/**']},
  checked(['tools/editor/page/**/*.js'], 'module', globals.browser),
  checked(['tests/editor_unit/**/*.mjs'], 'module', globals.node),
  checked(['eslint.config.js'], 'commonjs', globals.node),
];
