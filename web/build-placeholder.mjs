// Stand-in build of the web interface until the real one lands: writes the
// start page, one module script and one style sheet with hashed names into
// dist/, the way the real build lays them out. No npm dependencies.
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";

const script = `const root = document.getElementById("root");
const title = document.createElement("h1");
title.textContent = "Palvoria Admin";
root.append(title);
const status = document.createElement("p");
status.id = "bridge-status";
status.textContent = window.__PALVORIA_IPC__ ? "bridge ready" : "no bridge";
root.append(status);
root.dataset.ready = "1";
`;
const style = `body { font-family: sans-serif; margin: 2rem; color: #1e1b4b; }
h1 { color: #4f46e5; }
`;

const hashName = (text) =>
  createHash("sha256").update(text).digest("base64url").replace(/[-_]/g, "x").slice(0, 8);
const js = `assets/index-${hashName(script)}.js`;
const css = `assets/index-${hashName(style)}.css`;

rmSync("dist", { recursive: true, force: true });
mkdirSync("dist/assets", { recursive: true });
writeFileSync(`dist/${js}`, script);
writeFileSync(`dist/${css}`, style);
const page = readFileSync("index.html", "utf8").replace(
  "<!--assets-->",
  `<script type="module" crossorigin src="/${js}"></script>\n    <link rel="stylesheet" crossorigin href="/${css}">`,
);
writeFileSync("dist/index.html", page);
