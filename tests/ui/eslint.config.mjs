// Lints the pages in ui/: ES modules in the browser, apart from the HUD's and the glow's classic scripts.
// From the repository root: tests/ui/node_modules/.bin/eslint --config tests/ui/eslint.config.mjs ui/
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["**/*.js"],
    languageOptions: { ecmaVersion: "latest", sourceType: "module", globals: globals.browser },
    rules: { "no-unused-vars": "error" },
  },
  {
    files: ["**/app.js", "**/ambient.js"],
    languageOptions: { sourceType: "script" },
  },
];
