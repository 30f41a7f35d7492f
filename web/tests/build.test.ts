// @vitest-environment node
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

// Builds the real bundle once into a temporary folder and checks what the
// program will embed: the page's security policy admits exactly one hashed
// script and no inline code.
const root = resolve(__dirname, "..");
let outDir = "";
let html = "";
let assets: string[] = [];

beforeAll(() => {
  outDir = mkdtempSync(join(tmpdir(), "palvoria-web-"));
  // A separate process, as the program's build runs it: the test runner's
  // NODE_ENV would otherwise give a development bundle.
  execFileSync(process.execPath, [join(root, "node_modules/vite/bin/vite.js"), "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: root,
    env: { ...process.env, NODE_ENV: "production" },
    stdio: "pipe",
  });
  html = readFileSync(join(outDir, "index.html"), "utf8");
  assets = readdirSync(join(outDir, "assets"));
}, 120_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

const byExt = (ext: string) => assets.filter((a) => a.endsWith(ext));

describe("web build", () => {
  it("writes only index.html and assets/", () => {
    expect(readdirSync(outDir).sort()).toEqual(["assets", "index.html"]);
  });

  it("emits one script, one style sheet and the four font files", () => {
    expect(byExt(".js")).toHaveLength(1);
    expect(byExt(".css")).toHaveLength(1);
    const fonts = byExt(".woff2");
    expect(fonts).toHaveLength(4);
    for (const family of ["inter-latin-wght", "inter-latin-ext-wght", "jetbrains-mono-latin-wght", "jetbrains-mono-latin-ext-wght"]) {
      expect(fonts.some((f) => f.startsWith(`${family}-`) || f.startsWith(`${family}-normal`))).toBe(true);
    }
    expect(assets).toHaveLength(6);
  });

  it("has a start page with one module script, one style sheet and no inline code", () => {
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toContain('<div id="root" data-brand="palvomark"></div>');
    const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
    expect(scripts).toHaveLength(1);
    expect(scripts[0]).toMatch(/type="module"/);
    expect(scripts[0]).toMatch(/\bcrossorigin\b/);
    expect(scripts[0]).toContain(`src="/assets/${byExt(".js")[0]}"`);
    expect(html).not.toMatch(/<script\b[^>]*>\s*[^<\s]/);
    expect(html).not.toMatch(/<style\b/);
    expect(html).not.toMatch(/\son[a-z]+=/i);
    const sheets = [...html.matchAll(/<link\b[^>]*rel="stylesheet"[^>]*>/g)].map((m) => m[0]);
    expect(sheets).toHaveLength(1);
    expect(sheets[0]).toContain(`href="/assets/${byExt(".css")[0]}"`);
  });

  it("keeps everything in one chunk, with no preloaded modules", () => {
    expect(html).not.toMatch(/modulepreload/);
    const js = readFileSync(join(outDir, "assets", byExt(".js")[0]), "utf8");
    expect(/\bimport\(["'`]\.\//.test(js)).toBe(false);
  });

  it("declares both families from the embedded files and the palvomark palette on #root", () => {
    const css = readFileSync(join(outDir, "assets", byExt(".css")[0]), "utf8");
    const faces = css.match(/@font-face\{[^}]*\}/g) ?? [];
    expect(faces).toHaveLength(4);
    for (const face of faces) {
      expect(face).toMatch(/font-display:swap/);
      expect(face).toMatch(/src:url\(\/assets\/[^)]+\.woff2\)/);
    }
    expect(faces.filter((f) => /font-family:Inter/.test(f))).toHaveLength(2);
    expect(faces.filter((f) => /font-family:JetBrains Mono/.test(f))).toHaveLength(2);
    expect(css).toMatch(/\[data-brand=palvomark\]\{--primary:243 75% 59%;--ring:243 75% 59%\}/);
    expect(css).not.toMatch(/url\(data:/);
  });
});

describe("source", () => {
  // Server data and translated texts are rendered as React text, never as HTML.
  it("never renders markup from strings", () => {
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) {
          const text = readFileSync(path, "utf8");
          if (/dangerouslySetInnerHTML|\.innerHTML\s*=|insertAdjacentHTML/.test(text)) offenders.push(path);
        }
      }
    };
    walk(join(root, "src"));
    expect(offenders).toEqual([]);
  });
});
